#include "utils/enumfonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "hashing/murmur.h"
#include "platform/casefold.h"
#include "platform/platform.h"

namespace {

using platform::EnumeratedFont;
using Bytes = std::vector<uint8_t>;

// The fonts the fake enumeration reports, in order.
std::vector<EnumeratedFont> gFakeFonts;

void FakeEnumerate(platform::FontVisitor aVisitor, void* aContext, uint64_t) {
  for (const EnumeratedFont& font : gFakeFonts) aVisitor(font, aContext);
}

EnumeratedFont Font(std::u16string aFace, std::u16string aFull, std::u16string aStyle = u"Regular",
                    uint8_t aCharSet = platform::kAnsiCharSet, uint32_t aType = platform::kTrueTypeFontType,
                    uint8_t aPitch = 0, uint32_t aNtm = 0) {
  EnumeratedFont font;
  font.faceName = std::move(aFace);
  font.fullName = std::move(aFull);
  font.styleName = std::move(aStyle);
  font.charSet = aCharSet;
  font.fontType = aType;
  font.pitchAndFamily = aPitch;
  font.ntmFlags = aNtm;
  return font;
}

// The snapshot as text: "Face{Full/Style/flags/type/wintype}..." per family.
std::string Describe(TEnumFonts& aFonts) {
  std::string text;
  for (size_t f = 0; f < aFonts.FontCount(); ++f) {
    const TEnumFontsItem& family = aFonts.Item(f);
    text += platform::Utf16ToUtf8(family.FaceName()) + "{";
    for (size_t s = 0; s < family.Count(); ++s) {
      const TEnumFontsSubItem& sub = family.SubItem(s);
      EXPECT_EQ(&family.FaceName(), &sub.GetFaceName());
      text += platform::Utf16ToUtf8(sub.fFullName) + "/" + platform::Utf16ToUtf8(sub.fStyleName) + "/" +
              (sub.fSymbol ? "S" : "") + (sub.fMono ? "M" : "") + "/" + std::to_string(sub.fFontType) + "/" +
              std::to_string(sub.fWinType) + ";";
    }
    text += "}";
  }
  return text;
}

struct DedupCase {
  const char* name;
  std::vector<EnumeratedFont> fonts;
  std::string expected;
  uint32_t styleCount;
};

TEST(TEnumFonts, GroupsAndDeduplicatesEnumeratedFonts) {
  const std::u16string longFace(40, u'F');
  const std::u16string longFull(80, u'N');
  // A surrogate pair straddling the 31-unit cut must not leave half of it.
  const std::u16string straddling = std::u16string(30, u'S') + u"\xD83D\xDE00" + u"tail";
  const DedupCase cases[] = {
      {"face names differing only in case are one family, first spelling kept",
       {Font(u"Arial", u"Arial"), Font(u"ARIAL", u"Arial Bold", u"Bold"), Font(u"arial", u"Arial")},
       "Arial{Arial/Regular//1/4;Arial Bold/Bold//1/4;}", 2},
      {"case folding beyond ASCII",
       {Font(u"\u00c4ra", u"A1"), Font(u"\u00e4RA", u"A2"), Font(u"\u0416ук", u"Z1"), Font(u"\u0436УК", u"Z2")},
       "\xc3\x84ra{A1/Regular//1/4;A2/Regular//1/4;}\xd0\x96ук{Z1/Regular//1/4;Z2/Regular//1/4;}", 4},
      {"case folding by the full Unicode rules (Latin Extended-A, Greek with tonos, Armenian)",
       {Font(u"\u0100rial", u"A1"), Font(u"\u0101rial", u"A2"), Font(u"\u0386\u03b8", u"G1"),
        Font(u"\u03ac\u0398", u"G2"), Font(u"\u0531\u0562", u"H1"), Font(u"\u0561\u0532", u"H2")},
       "\xc4\x80rial{A1/Regular//1/4;A2/Regular//1/4;}\xce\x86\xce\xb8{G1/Regular//1/4;G2/Regular//1/4;}"
       "\xd4\xb1\xd5\xa2{H1/Regular//1/4;H2/Regular//1/4;}",
       6},
      {"a font under several character sets is one font, symbol if any set is",
       {Font(u"Sym", u"Sym", u"Regular", platform::kAnsiCharSet), Font(u"Sym", u"Sym", u"Regular", 2),
        Font(u"Sym", u"Sym", u"Regular", 204), Font(u"Plain", u"Plain", u"Regular", 0),
        Font(u"Plain", u"Plain", u"Regular", 204)},
       "Plain{Plain/Regular//1/4;}Sym{Sym/Regular/S/1/4;}", 2},
      {"fixed pitch under any character set marks the font",
       {Font(u"Mono", u"Mono", u"Regular", 0, 4, 0), Font(u"Mono", u"Mono", u"Regular", 204, 4, 1)},
       "Mono{Mono/Regular/M/1/4;}", 1},
      {"full names compare case-sensitively, and per font type",
       {Font(u"F", u"F Bold"), Font(u"F", u"f bold"), Font(u"F", u"F Bold", u"Regular", 0, 2)},
       "F{F Bold/Regular//1/4;f bold/Regular//1/4;F Bold/Regular//1/2;}", 3},
      {"raster fonts are never listed; a family of only raster fonts is dropped",
       {Font(u"Raster", u"Raster", u"Regular", 0, 1), Font(u"Mixed", u"Mixed 8", u"Regular", 0, 1),
        Font(u"Mixed", u"Mixed", u"Regular", 0, 4), Font(u"Odd", u"Odd", u"Regular", 0, 6)},
       "Mixed{Mixed/Regular//1/4;}", 1},
      {"families are ordered by face name ignoring case",
       {Font(u"beta", u"b"), Font(u"Gamma", u"g"), Font(u"Alpha", u"a")},
       "Alpha{a/Regular//1/4;}beta{b/Regular//1/4;}Gamma{g/Regular//1/4;}", 3},
      {"outline formats map onto the font type",
       {Font(u"T", u"PS", u"R", 0, 4, 0, 0x20000), Font(u"T", u"TT", u"R", 0, 4, 0, 0x40000),
        Font(u"T", u"T1", u"R", 0, 2, 0, 0x100000), Font(u"T", u"Other", u"R", 0, 4, 0, 0)},
       "T{PS/R//3/4;TT/R//2/4;T1/R//5/2;Other/R//1/4;}", 4},
      {"over-long names are cut to the table's limits; empty face names are dropped",
       {Font(longFace, longFull, longFace), Font(straddling, u"x"), Font(u"", u"nameless"),
        Font(std::u16string(u"Nul\0Hidden", 10), u"n")},
       std::string(31, 'F') + "{" + std::string(63, 'N') + "/" + std::string(31, 'F') + "//1/4;}Nul{n/Regular//1/4;}" +
           std::string(30, 'S') + "{x/Regular//1/4;}",
       3},
  };
  // One snapshot refreshed through every case, forwards and back: the
  // families and names it keeps from a refresh to the next (longer names,
  // more fonts, symbol and fixed-pitch flags) never show in the next one.
  TEnumFonts reused(&FakeEnumerate);
  TLockGuard<TCriticalSection> reusedGuard(reused);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const DedupCase& c = cases[pass == 0 ? i : std::size(cases) - 1 - i];
      SCOPED_TRACE(c.name);
      gFakeFonts = c.fonts;
      TEnumFonts fonts(&FakeEnumerate);
      TLockGuard<TCriticalSection> guard(fonts);
      fonts.Refresh();
      EXPECT_EQ(c.expected, Describe(fonts));
      EXPECT_EQ(c.styleCount, fonts.StyleCount());
      // A second refresh rebuilds rather than adds.
      fonts.Refresh();
      EXPECT_EQ(c.expected, Describe(fonts));
      EXPECT_EQ(c.styleCount, fonts.StyleCount());
      reused.Refresh();
      EXPECT_EQ(c.expected, Describe(reused)) << "after the other cases";
      EXPECT_EQ(c.styleCount, reused.StyleCount());
      EXPECT_EQ(fonts.Hash(), reused.Hash());
    }
  }
}

// Families are ordered as their case-folded face names compare code unit by
// code unit (std::u16string's own comparison of the folded names). The table
// is in that order; each neighbour pair shows what a key that compared
// otherwise would get wrong: a shorter name before its extensions, a space
// before letters, little-endian bytes (U+0100 after 'A'), code points instead
// of code units (a surrogate pair before U+E000 and U+FF21), and the folding
// itself (case differences; ß after "STRASB" whether it folds to SS or stays).
TEST(TEnumFonts, FamiliesAreOrderedByTheirFoldedNamesCodeUnitByCodeUnit) {
  const std::u16string ordered[] = {
      u"1942 Report", u"abc",       u"ABC Sans",       u"Abcd",          u"noto",
      u"Noto Sans",   u"NOTO SANS ARABIC", u"noto sans mono", u"Strasbourg", u"stra\u00dfe",
      u"Zeta",        u"\u00e4rger", u"\u0101bc",         u"\u0436\u0443\u043a", u"\U0001D400lpha",
      u"\U0001F600 Emoji", u"\uE000 Private", u"\uFF41bc",
  };
  for (size_t i = 1; i < std::size(ordered); ++i) {
    EXPECT_LT(platform::FoldCase(ordered[i - 1]), platform::FoldCase(ordered[i]))
        << "the table itself, at " << i;
  }
  // Fed backwards, then each half backwards: the enumeration's order never shows.
  std::vector<std::u16string> backwards(std::rbegin(ordered), std::rend(ordered));
  std::vector<std::u16string> halves(std::begin(ordered), std::end(ordered));
  std::reverse(halves.begin(), halves.begin() + halves.size() / 2);
  std::reverse(halves.begin() + halves.size() / 2, halves.end());
  TEnumFonts fonts(&FakeEnumerate);
  TLockGuard<TCriticalSection> guard(fonts);
  for (const auto* fed : {&backwards, &halves}) {
    gFakeFonts.clear();
    for (const std::u16string& name : *fed) gFakeFonts.push_back(Font(name, name));
    fonts.Refresh();
    ASSERT_EQ(std::size(ordered), fonts.FontCount());
    for (size_t i = 0; i < std::size(ordered); ++i) {
      EXPECT_EQ(platform::Utf16ToUtf8(ordered[i]), platform::Utf16ToUtf8(fonts.Item(i).FaceName())) << "at " << i;
    }
  }
}

Bytes Utf16Bytes(const std::u16string& aText) {
  Bytes bytes;
  for (const char16_t unit : aText) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// The snapshot's hash is the chain over every full name and style name in
// snapshot order; here the names lie in one buffer and the chain runs over
// its slices.
TEST(TEnumFonts, HashChainsFullAndStyleNamesInSnapshotOrder) {
  gFakeFonts = {Font(u"Zeta", u"Zeta Bold", u"Bold"), Font(u"alpha", u"alpha", u"Regular"),
                Font(u"alpha", u"alpha Italic", u"Italic"), Font(u"Zeta", u"Zeta", u"")};
  const std::u16string inOrder[] = {u"alpha", u"Regular", u"alpha Italic", u"Italic", u"Zeta Bold", u"Bold", u"Zeta", u""};
  Bytes buffer;
  std::vector<size_t> ends;
  for (const std::u16string& name : inOrder) {
    const Bytes bytes = Utf16Bytes(name);
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    ends.push_back(buffer.size());
  }
  uint32_t expected = 0;
  size_t start = 0;
  for (const size_t end : ends) {
    expected = TMurmurHash2::Hash(buffer.data() + start, static_cast<uint32_t>(end - start), expected);
    start = end;
  }

  TEnumFonts fonts(&FakeEnumerate);
  TLockGuard<TCriticalSection> guard(fonts);
  EXPECT_EQ(0u, fonts.Hash());
  fonts.Refresh();
  EXPECT_EQ(expected, fonts.Hash());
  fonts.Refresh();
  EXPECT_EQ(expected, fonts.Hash());

  // A changed style name, a removed font and an emptied set all change it.
  gFakeFonts[2].styleName = u"Oblique";
  fonts.Refresh();
  EXPECT_NE(expected, fonts.Hash());
  gFakeFonts.pop_back();
  gFakeFonts[2].styleName = u"Italic";
  fonts.Refresh();
  EXPECT_NE(expected, fonts.Hash());
  gFakeFonts.clear();
  fonts.Refresh();
  EXPECT_EQ(0u, fonts.Hash());
}

// Token builders for the expected table bytes.
void Append(Bytes& aOut, std::initializer_list<uint8_t> aBytes) { aOut.insert(aOut.end(), aBytes); }
void Le32(Bytes& aOut, uint32_t aValue) {
  Append(aOut, {static_cast<uint8_t>(aValue), static_cast<uint8_t>(aValue >> 8), static_cast<uint8_t>(aValue >> 16),
                static_cast<uint8_t>(aValue >> 24)});
}
void Str(Bytes& aOut, const std::u16string& aText) {
  const Bytes bytes = Utf16Bytes(aText);
  aOut.push_back('U');
  Le32(aOut, static_cast<uint32_t>(bytes.size()));
  aOut.insert(aOut.end(), bytes.begin(), bytes.end());
  aOut.push_back('|');
}
void Bool(Bytes& aOut, bool aValue) { Append(aOut, {'b', static_cast<uint8_t>(aValue ? 1 : 0), '|'}); }
void Int(Bytes& aOut, int32_t aValue) {
  aOut.push_back('i');
  Le32(aOut, static_cast<uint32_t>(aValue));
  aOut.push_back('|');
}
void Card(Bytes& aOut, uint32_t aValue) {
  aOut.push_back('c');
  Le32(aOut, aValue);
  aOut.push_back('|');
}

Bytes TableHead(uint32_t aUpdateId, uint32_t aRows, const std::u16string& aSid) {
  Bytes out;
  Le32(out, aUpdateId);
  Append(out, {'S', 9, '|'});
  Card(out, aRows);
  for (const char16_t* column :
       {u"fullname", u"facename", u"style", u"italic", u"symbol", u"mono", u"weight", u"type", u"wintype"}) {
    Str(out, column);
  }
  Str(out, u"UserSID");
  Str(out, aSid);
  Str(out, u"");
  Bool(out, true);
  Bool(out, true);
  Bool(out, true);
  Int(out, 0);
  Card(out, 0);
  Card(out, 0);
  return out;
}

Bytes AsBytes(const RawByteString& aText) { return Bytes(aText.begin(), aText.end()); }

TEST(TEnumFonts, SerializesTheSnapshotTable) {
  EnumeratedFont italicBold = Font(u"beta", u"beta Bold Italic", u"Bold Italic", 0, 4, 0, 0x20000);
  italicBold.italic = 255;
  italicBold.weight = 700;
  gFakeFonts = {italicBold, Font(u"Alpha", u"Alpha", u"Regular", 2, 2, 1, 0x100000)};
  TEnumFonts fonts(&FakeEnumerate);
  TLockGuard<TCriticalSection> guard(fonts);
  fonts.Refresh();
  fonts.SetUserSid(u"S-1-5-21-7");

  Bytes expected = TableHead(7, 3, u"S-1-5-21-7");
  Str(expected, u"Alpha");
  Str(expected, u"Alpha");
  Str(expected, u"Regular");
  Bool(expected, false);
  Bool(expected, true);
  Bool(expected, true);
  Int(expected, 400);
  Card(expected, 5);
  Card(expected, 2);
  Str(expected, u"beta Bold Italic");
  Str(expected, u"beta");
  Str(expected, u"Bold Italic");
  Bool(expected, true);
  Bool(expected, false);
  Bool(expected, false);
  Int(expected, 700);
  Card(expected, 3);
  Card(expected, 4);
  EXPECT_EQ(expected, AsBytes(fonts.SerializeSnapshot(7)));

  // The table is written into a buffer the snapshot keeps: a smaller table
  // after a larger one is that table alone.
  gFakeFonts = {Font(u"Raster", u"Raster", u"Regular", 0, platform::kRasterFontType)};
  fonts.Refresh();
  EXPECT_EQ(TableHead(0xFFFFFFFF, 1, u"S-1-5-21-7"), AsBytes(fonts.SerializeSnapshot(-1)));
}

TEST(TEnumFonts, EmptySnapshotIsTheUserRowOnly) {
  gFakeFonts = {Font(u"Raster", u"Raster", u"Regular", 0, platform::kRasterFontType)};
  TEnumFonts fonts(&FakeEnumerate);
  TLockGuard<TCriticalSection> guard(fonts);
  fonts.Refresh();
  EXPECT_EQ(0u, fonts.FontCount());
  EXPECT_EQ(0u, fonts.Hash());
  EXPECT_EQ(TableHead(0xFFFFFFFF, 1, u""), AsBytes(fonts.SerializeSnapshot(-1)));
}

// The stamp the check consults: a test's number, and what the next
// enumeration does to it.
uint64_t gStamp = 0;
bool gBumpStampWhileEnumerating = false;
int gEnumerations = 0;
int gStampsTaken = 0;
uint64_t gEnumeratedAt = 0;  // the stamp the last enumeration was handed
uint64_t FakeStamp() {
  ++gStampsTaken;
  return gStamp;
}
void CountingEnumerate(platform::FontVisitor aVisitor, void* aContext, uint64_t aStamp) {
  ++gEnumerations;
  gEnumeratedAt = aStamp;
  if (gBumpStampWhileEnumerating) ++gStamp;
  FakeEnumerate(aVisitor, aContext, aStamp);
}

// The unchanged check enumerates only when the stamp says the fonts may have
// changed; without a stamp (or with 0) it always enumerates.
TEST(TEnumFonts, TheCheckEnumeratesOnlyWhenTheStampChanged) {
  struct Step {
    const char* name;
    uint64_t stamp;
    bool fullRefresh;  // Refresh instead of RefreshIfChanged
    bool clearFirst;
    bool enumerates;
  };
  const Step steps[] = {
      {"the first check enumerates", 5, false, false, true},
      {"the same stamp: no enumeration", 5, false, false, false},
      {"another stamp", 6, false, false, true},
      {"a full refresh always enumerates", 6, true, false, true},
      {"and records the stamp", 6, false, false, false},
      {"0 is no stamp", 0, false, false, true},
      {"after 0 a stamp is new", 0x7FFF, false, false, true},
      {"a cleared snapshot enumerates", 0x7FFF, false, true, true},
  };
  gFakeFonts = {Font(u"Alpha", u"Alpha")};
  gBumpStampWhileEnumerating = false;
  TEnumFonts fonts(&CountingEnumerate, &FakeStamp);
  TLockGuard<TCriticalSection> guard(fonts);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    gStamp = step.stamp;
    if (step.clearFirst) fonts.Clear();
    gEnumerations = 0;
    gStampsTaken = 0;
    gEnumeratedAt = 0xDEAD;
    bool enumerated = true;
    if (step.fullRefresh) {
      fonts.Refresh();
    } else {
      enumerated = fonts.RefreshIfChanged();
    }
    EXPECT_EQ(step.enumerates, enumerated);
    EXPECT_EQ(step.enumerates ? 1 : 0, gEnumerations);
    // One stamp a check: the enumeration is handed the one the check took.
    EXPECT_EQ(1, gStampsTaken);
    if (step.enumerates) {
      EXPECT_EQ(step.stamp, gEnumeratedAt);
    }
    // Skipped or not, the snapshot and its hash are the fonts'.
    EXPECT_EQ("Alpha{Alpha/Regular//1/4;}", Describe(fonts));
    EXPECT_NE(0u, fonts.Hash());
  }

  // Without a stamp every check enumerates.
  TEnumFonts unstamped(&CountingEnumerate);
  TLockGuard<TCriticalSection> unstampedGuard(unstamped);
  gEnumerations = 0;
  gEnumeratedAt = 0xDEAD;
  EXPECT_TRUE(unstamped.RefreshIfChanged());
  EXPECT_TRUE(unstamped.RefreshIfChanged());
  EXPECT_EQ(2, gEnumerations);
  EXPECT_EQ(0u, gEnumeratedAt);
}

// A change made while the enumeration runs may be missing from it: the stamp
// taken before the enumeration then differs from the next one.
TEST(TEnumFonts, AChangeDuringTheEnumerationIsSeenByTheNextCheck) {
  gFakeFonts = {Font(u"Alpha", u"Alpha")};
  gStamp = 10;
  gBumpStampWhileEnumerating = true;
  TEnumFonts fonts(&CountingEnumerate, &FakeStamp);
  TLockGuard<TCriticalSection> guard(fonts);
  gEnumerations = 0;
  EXPECT_TRUE(fonts.RefreshIfChanged());
  gBumpStampWhileEnumerating = false;
  gFakeFonts.push_back(Font(u"Beta", u"Beta"));  // what the stamp's change stood for
  EXPECT_TRUE(fonts.RefreshIfChanged());
  EXPECT_EQ("Alpha{Alpha/Regular//1/4;}Beta{Beta/Regular//1/4;}", Describe(fonts));
  EXPECT_FALSE(fonts.RefreshIfChanged());
  EXPECT_EQ(2, gEnumerations);
}

// The real enumeration of this session: fontconfig on Linux (the DejaVu fonts
// are installed on every build machine), GDI under wine.
TEST(TEnumFonts, EnumeratesThePlatformsFonts) {
  TEnumFonts fonts;
  TLockGuard<TCriticalSection> guard(fonts);
  fonts.Refresh();
  ASSERT_GE(fonts.FontCount(), 1u);
  EXPECT_GE(fonts.StyleCount(), fonts.FontCount());
  for (size_t f = 0; f < fonts.FontCount(); ++f) {
    const TEnumFontsItem& family = fonts.Item(f);
    EXPECT_LE(family.FaceName().size(), platform::kFaceNameMax);
    ASSERT_GE(family.Count(), 1u);
    for (size_t s = 0; s < family.Count(); ++s) {
      EXPECT_LE(family.SubItem(s).fFullName.size(), platform::kFullNameMax);
      EXPECT_LE(family.SubItem(s).fStyleName.size(), platform::kStyleNameMax);
    }
  }
  const uint32_t hash = fonts.Hash();
  fonts.Refresh();
  EXPECT_EQ(hash, fonts.Hash());
#ifndef _WIN32
  const TEnumFontsItem* dejaVu = nullptr;
  for (size_t f = 0; f < fonts.FontCount(); ++f) {
    if (fonts.Item(f).FaceName() == u"DejaVu Sans") dejaVu = &fonts.Item(f);
  }
  ASSERT_NE(nullptr, dejaVu);
  const TEnumFontsSubItem* book = dejaVu->GetItem(u"DejaVu Sans", platform::kTrueTypeFontType);
  ASSERT_NE(nullptr, book);
  EXPECT_EQ(2u, book->fFontType);
  EXPECT_FALSE(book->fItalic);
  EXPECT_EQ(400, book->fWeight);
  const TEnumFontsSubItem* bold = dejaVu->GetItem(u"DejaVu Sans Bold", platform::kTrueTypeFontType);
  ASSERT_NE(nullptr, bold);
  EXPECT_EQ(700, bold->fWeight);
#endif
}

}  // namespace
