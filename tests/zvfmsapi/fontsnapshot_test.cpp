// The "LFLS" snapshot as its receivers decode it: what the library's
// TEnumFonts writes comes back row for row, with its hash; a payload that
// does not follow the table (any truncation, a wrong column, a count that
// promises more rows than the bytes hold, a value of the wrong type, no user
// row) is refused with EReadException.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fonts.h"
#include "utils/endian.h"
#include "utils/enumfonts.h"
#include "utils/serialization.h"
#include "zvfmsapi/nodes/fontsnapshot.h"

namespace {

using namespace fontsnapshot;

// The fonts Enumerate reports, in this order; each test assigns it before WriteSnapshot, whose
// Refresh reads it.
std::vector<platform::EnumeratedFont> gFonts;
// Passed to TEnumFonts as its enumeration function: calls the visitor once per gFonts entry with
// the caller's context and ignores the last argument.
void Enumerate(platform::FontVisitor aVisitor, void* aContext, uint64_t) {
  for (const auto& font : gFonts) aVisitor(font, aContext);
}

// The full name is face, a space, then style ("Serif", "Italic" gives "Serif Italic"); italic is
// set only for style "Italic" and fixed pitch only for face "Mono", so the expected rows' italic
// and mono columns follow from those two names.
platform::EnumeratedFont Font(std::u16string aFace, std::u16string aStyle, int32_t aWeight, uint32_t aNtm,
                              uint8_t aCharSet = platform::kAnsiCharSet) {
  platform::EnumeratedFont font;
  font.faceName = aFace;
  font.fullName = aFace + u" " + aStyle;
  font.styleName = aStyle;
  font.weight = aWeight;
  font.italic = aStyle == u"Italic" ? 1 : 0;
  font.charSet = aCharSet;
  font.pitchAndFamily = aFace == u"Mono" ? platform::kFixedPitch : 0;
  font.ntmFlags = aNtm;
  font.fontType = platform::kTrueTypeFontType;
  return font;
}

// One write by the library: the payload bytes, and the hash TEnumFonts gives for the same font
// list, which SnapshotHash of the decoded snapshot must match.
struct Written {
  RawByteString payload;
  uint32_t hash = 0;
};

// Refreshes from gFonts, sets the user SID, then serializes with aUpdateId and takes the hash from
// the same object, all while fonts is locked by the guard.
Written WriteSnapshot(int32_t aUpdateId) {
  TEnumFonts fonts(&Enumerate);
  TLockGuard<TCriticalSection> guard(fonts);
  fonts.Refresh();
  fonts.SetUserSid(u"S-1-22-1-1000");
  return {fonts.SerializeSnapshot(aUpdateId), fonts.Hash()};
}

TEST(FontSnapshot, DecodesWhatTheLibraryWrites) {
  gFonts = {Font(u"Serif", u"Regular", 400, platform::kNtmTtOpenType),
            Font(u"Mono", u"Bold", 700, platform::kNtmPsOpenType),
            Font(u"Serif", u"Italic", 400, platform::kNtmTtOpenType),
            Font(u"Symbols", u"Regular", 400, 0, platform::kSymbolCharSet)};
  // A negative id checks that the signed update id survives the round trip.
  const Written written = WriteSnapshot(-5);
  const TFontSnapshot snapshot = DecodeFontSnapshot(written.payload);
  EXPECT_EQ(snapshot.fUpdateId, -5);
  EXPECT_EQ(snapshot.fUserSid, u"S-1-22-1-1000");
  // The rows do not come back in gFonts order: Mono comes before Serif, and the two Serif rows
  // keep their input order. Type follows the ntm flags (kNtmPsOpenType gives 3, kNtmTtOpenType 2,
  // none 1), and symbol is true only for the kSymbolCharSet font.
  const std::vector<TSnapshotFont> expected = {
      {u"Mono Bold", u"Mono", u"Bold", false, false, true, 700, 3, 4},
      {u"Serif Regular", u"Serif", u"Regular", false, false, false, 400, 2, 4},
      {u"Serif Italic", u"Serif", u"Italic", true, false, false, 400, 2, 4},
      {u"Symbols Regular", u"Symbols", u"Regular", false, true, false, 400, 1, 4},
  };
  EXPECT_EQ(snapshot.fFonts, expected);
  EXPECT_EQ(SnapshotHash(snapshot), written.hash);
  // Families groups the rows by face: Mono, Serif and Symbols give three groups, with Serif second
  // holding its two styles.
  const auto families = Families(snapshot);
  ASSERT_EQ(families.size(), 3u);
  EXPECT_EQ(families[1].first, u"Serif");
  EXPECT_EQ(families[1].second.size(), 2u);
}

// With no fonts the payload still carries the user row; it decodes to an empty font list whose
// hash is 0.
TEST(FontSnapshot, EmptySessionIsTheUserRowOnly) {
  gFonts.clear();
  const Written written = WriteSnapshot(0);
  const TFontSnapshot snapshot = DecodeFontSnapshot(written.payload);
  EXPECT_TRUE(snapshot.fFonts.empty());
  EXPECT_EQ(SnapshotHash(snapshot), 0u);
}

TEST(FontSnapshot, EveryTruncationIsRefused) {
  gFonts = {Font(u"Serif", u"Regular", 400, platform::kNtmTtOpenType)};
  const RawByteString payload = WriteSnapshot(1).payload;
  // Every strict prefix, from zero bytes up to one short of the whole payload, must throw; the
  // whole payload decodes, as the first test shows.
  for (size_t size = 0; size < payload.size(); ++size) {
    EXPECT_THROW(DecodeFontSnapshot(reinterpret_cast<const uint8_t*>(payload.data()), size), EReadException)
        << "first " << size << " bytes";
  }
  // A null buffer of size zero is refused like any other empty input.
  EXPECT_THROW(DecodeFontSnapshot(nullptr, 0), EReadException);
}

// A table written by hand: the header with aColumns and aRows, then aBody.
RawByteString Table(int8_t aColumnCount, uint32_t aRows, const std::vector<std::u16string>& aColumns,
                    void (*aBody)(TBinarySerializer&)) {
  TBinarySerializer writer;
  uint8_t id[4];
  // The leading 32-bit little-endian value is read back as fUpdateId, which is why the good table
  // below decodes with id 3.
  StoreLE32(id, 3);
  writer.WriteRaw(id, 4);
  // The column count is written separately from aColumns, so a header can claim a count that
  // differs from the names that follow.
  writer.Write(aColumnCount);
  writer.Write(aRows);
  for (const auto& column : aColumns) writer.Write(column);
  aBody(writer);
  return writer.AsRawByteString();
}

// One row in kColumns order: three names, three Booleans, weight, type and wintype. The first
// argument fills the fullname column, where "UserSID" marks the user row the decoder requires
// first.
void Row(TBinarySerializer& aWriter, const std::u16string& aFirst) {
  aWriter.Write(aFirst);
  aWriter.Write(std::u16string(u"Face"));
  aWriter.Write(std::u16string());
  aWriter.Write(true);
  aWriter.Write(false);
  aWriter.Write(false);
  aWriter.Write(static_cast<int32_t>(400));
  aWriter.Write(static_cast<uint32_t>(2));
  aWriter.Write(static_cast<uint32_t>(4));
}

// The nine column names in the order the decoder accepts; the malformed cases change one of them
// or the count.
const std::vector<std::u16string> kColumns = {u"fullname", u"facename", u"style", u"italic", u"symbol",
                                              u"mono",     u"weight",   u"type",  u"wintype"};

TEST(FontSnapshot, MalformedTablesAreRefused) {
  struct Case {
    const char* name;
    RawByteString payload;
  };
  std::vector<std::u16string> renamed = kColumns;
  // Index 6 is the weight column.
  renamed[6] = u"width";
  const Case cases[] = {
      {"eight columns", Table(8, 1, kColumns, [](TBinarySerializer& w) { Row(w, u"UserSID"); })},
      {"a renamed column", Table(9, 1, renamed, [](TBinarySerializer& w) { Row(w, u"UserSID"); })},
      {"no rows at all", Table(9, 0, kColumns, [](TBinarySerializer&) {})},
      {"more rows than bytes", Table(9, 0x10000000, kColumns, [](TBinarySerializer& w) { Row(w, u"UserSID"); })},
      {"first row is a font", Table(9, 1, kColumns, [](TBinarySerializer& w) { Row(w, u"Face Regular"); })},
      {"a row short of a value", Table(9, 3, kColumns, [](TBinarySerializer& w) {
         Row(w, u"UserSID");
         Row(w, u"A");
         // The third row stops after its fullname, so the header's count of 3 promises more than
         // the bytes hold.
         w.Write(std::u16string(u"B"));
       })},
      {"a Boolean where a name belongs", Table(9, 1, kColumns, [](TBinarySerializer& w) {
         // A Boolean where the user row's fullname string is read.
         w.Write(true);
         Row(w, u"UserSID");
       })},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(DecodeFontSnapshot(c.payload), EReadException) << c.name;
  }
  // The same hand-made table with the right header decodes: the cases above
  // fail for their one fault.
  const TFontSnapshot good = DecodeFontSnapshot(Table(9, 2, kColumns, [](TBinarySerializer& w) {
    // Two rows decode to one font: the user row goes to fUserSid, not into fFonts.
    Row(w, u"UserSID");
    Row(w, u"A");
  }));
  // 3 is the id Table writes ahead of the header.
  EXPECT_EQ(good.fUpdateId, 3);
  ASSERT_EQ(good.fFonts.size(), 1u);
  EXPECT_EQ(good.fFonts[0].fFullName, u"A");
}

}  // namespace
