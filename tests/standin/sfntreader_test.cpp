// The font table reader behind summaries and previews on the Windows builds:
// a generated font and a collection of it give their facts; a file cut at
// any table boundary, tables or fonts past the end, and empty directories
// are refused with a reason. On Linux it must agree with FreeType.
#include "sfntreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fontfile.h"
#include "platform/platform.h"
#include "support/testfonts.h"

namespace {

namespace sf = zvfmsd::sfnt;

constexpr int kFont = 13;  // this test's generated font

// EXPECT rather than ASSERT: if loading fails, the test goes on with empty bytes, and the reads
// that follow fail too.
std::string FontBytes() {
  std::string bytes, error;
  EXPECT_TRUE(zvfmsd::fontfile::LoadFile(testsupport::TestFontPath(kFont), bytes, error)) << error;
  return bytes;
}

// Each byte goes through uint8_t first, so bytes of 0x80 and above do not sign-extend into the
// higher bits. There is no bounds check; callers only pass offsets inside the table directory.
uint32_t Be32(const std::string& aBytes, size_t aAt) {
  return (uint32_t{static_cast<uint8_t>(aBytes[aAt])} << 24) | (uint32_t{static_cast<uint8_t>(aBytes[aAt + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(aBytes[aAt + 2])} << 8) | uint32_t{static_cast<uint8_t>(aBytes[aAt + 3])};
}

// Writes the high byte first; for example, 0x00000110 becomes 00 00 01 10.
void PutBe32(std::string& aBytes, size_t aAt, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aBytes[aAt + i] = static_cast<char>(aValue >> (24 - 8 * i));
}

// numTables is stored big-endian in bytes 4 and 5. The helpers here rely on this layout: 16-byte
// directory entries start at byte 12, with the table offset at +8 and its length at +12.
size_t TableCount(const std::string& aFont) {
  return (static_cast<uint8_t>(aFont[4]) << 8) | static_cast<uint8_t>(aFont[5]);
}

// The font as the only member of a collection: the 16-byte collection header
// moves every table 16 bytes on.
std::string AsCollection(const std::string& aFont, uint32_t aFonts = 1, uint32_t aFirstOffset = 16) {
  std::string font = aFont;
  // Table offsets count from the start of the file. Prefixing a 16-byte header therefore shifts
  // each table by 16; for example, a table at 0x100 moves to 0x110.
  for (size_t i = 0; i < TableCount(font); ++i) PutBe32(font, 12 + 16 * i + 8, Be32(font, 12 + 16 * i + 8) + 16);
  // The header is the ttcf tag, then version 1.0, then padding to 16 bytes. The font count goes at
  // byte 8 and the first font's offset at byte 12. With the defaults, one font sits right after
  // the header.
  std::string header("ttcf\x00\x01\x00\x00", 8);
  header.resize(16);
  PutBe32(header, 8, aFonts);
  PutBe32(header, 12, aFirstOffset);
  return header + font;
}

bool Read(const std::string& aBytes, sf::TSfntFacts& aFacts, std::string& aError) {
  // The reader takes raw bytes and a size, so the string's data is passed as uint8_t.
  return sf::ReadSfnt(reinterpret_cast<const uint8_t*>(aBytes.data()), aBytes.size(), aFacts, aError);
}

// A font of the given tables (tag, bytes), in that order, 4-byte aligned.
std::string BuildFont(const std::vector<std::pair<std::string, std::string>>& aTables) {
  // The header fields after numTables, and each entry's checksum, are left zero by resize. Each
  // table goes at the current end of the file and is then padded to 4 bytes. With three tables,
  // the directory ends at 60; a 54-byte head ends at 114 and is padded to 116; a 6-byte maxp ends
  // at 122 and is padded to 124. The length stored for each table is its size without padding.
  std::string font("\x00\x01\x00\x00", 4);
  font += static_cast<char>(aTables.size() >> 8);
  font += static_cast<char>(aTables.size());
  font.resize(12 + 16 * aTables.size());
  for (size_t i = 0; i < aTables.size(); ++i) {
    font.replace(12 + 16 * i, 4, aTables[i].first);
    PutBe32(font, 12 + 16 * i + 8, static_cast<uint32_t>(font.size()));
    PutBe32(font, 12 + 16 * i + 12, static_cast<uint32_t>(aTables[i].second.size()));
    font += aTables[i].second;
    font.resize((font.size() + 3) & ~size_t{3});
  }
  return font;
}

struct NameRecord {
  uint16_t platform, encoding, language, id;
  std::string text;  // as stored (UTF-16BE for Windows and Unicode, bytes for Macintosh)
};

std::string Be16(uint16_t aValue) { return {static_cast<char>(aValue >> 8), static_cast<char>(aValue)}; }

std::string NameTable(const std::vector<NameRecord>& aRecords) {
  // The name table has a 6-byte header and 12 bytes per record, so the text storage starts at 6 +
  // 12n; with two records it starts at 30. Each record's offset counts from the start of the
  // storage, and the texts follow one another with no padding.
  std::string table = Be16(0) + Be16(static_cast<uint16_t>(aRecords.size())) +
                      Be16(static_cast<uint16_t>(6 + 12 * aRecords.size()));
  std::string storage;
  for (const NameRecord& r : aRecords) {
    table += Be16(r.platform) + Be16(r.encoding) + Be16(r.language) + Be16(r.id) +
             Be16(static_cast<uint16_t>(r.text.size())) + Be16(static_cast<uint16_t>(storage.size()));
    storage += r.text;
  }
  return table + storage;
}

// Each character is prefixed with a zero byte, which is right for ASCII input only.
std::string Utf16Be(const std::string& aAscii) {
  std::string text;
  for (const char c : aAscii) text += std::string(1, '\0') + c;
  return text;
}

TEST(SfntReader, GeneratedFontAndItsCollectionGiveTheirFacts) {
  const std::string font = FontBytes();
  for (const std::string& bytes : {font, AsCollection(font)}) {
    // The trace is the byte count because the collection is 16 bytes longer than the plain font,
    // so the two runs are told apart.
    SCOPED_TRACE(bytes.size());
    sf::TSfntFacts facts;
    std::string error;
    ASSERT_TRUE(Read(bytes, facts, error)) << error;
    EXPECT_EQ(facts.family, platform::Utf8ToUtf16(testsupport::TestFontFamily(kFont)));
    EXPECT_EQ(facts.legacyFamily, facts.family);
    EXPECT_EQ(facts.style, u"Regular");
    EXPECT_EQ(facts.glyphs, 28u);  // .notdef, space, A..Z
    EXPECT_FALSE(facts.cff);
    EXPECT_EQ(sf::RevisionText(facts.revision), "1.000");
    EXPECT_TRUE(facts.hasOS2);
    EXPECT_EQ(facts.weightClass, 400);
    EXPECT_FALSE(facts.italic);
  }
}

TEST(SfntReader, DamagedFilesAreRefusedWithAReason) {
  const std::string font = FontBytes();
  // The per-table cases below need a font with several tables to mean anything.
  ASSERT_GT(TableCount(font), 3u);
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"empty", std::string()},
      {"garbage", std::string(2000, '\x5a')},
      {"within the offset table", font.substr(0, 11)},
      {"within the directory", font.substr(0, 12 + 16 * TableCount(font) - 1)},
      {"collection without its header", AsCollection(font).substr(0, 15)},
      {"collection of no fonts", AsCollection(font, 0)},
      {"collection's font past its end", AsCollection(font, 1, 0x7FFFFFF0)},
  };
  std::string noTables = font;
  // With numTables set to zero, the directory is empty.
  noTables[4] = noTables[5] = '\0';
  cases.push_back({"zero tables", noTables});
  std::string tooManyTables = font;
  // The high byte 0x7f makes at least 0x7f00 (32512) tables, a directory far longer than the file.
  tooManyTables[4] = '\x7f';
  cases.push_back({"more tables than the file holds", tooManyTables});
  // The file cut at the start and just before the end of each table.
  size_t end = 0;
  for (size_t i = 0; i < TableCount(font); ++i) {
    const uint32_t offset = Be32(font, 12 + 16 * i + 8), length = Be32(font, 12 + 16 * i + 12);
    // end ends up as the last byte any table needs; the check at the end of this test uses it.
    end = std::max<size_t>(end, offset + length);
    cases.push_back({"cut at table " + std::to_string(i), font.substr(0, offset)});
    // A table of length zero has no inside, so it gets no inside-cut case.
    if (length > 0) cases.push_back({"cut inside table " + std::to_string(i), font.substr(0, offset + length - 1)});
    std::string pastEnd = font;
    PutBe32(pastEnd, 12 + 16 * i + 8, static_cast<uint32_t>(font.size()) + 1);
    cases.push_back({"table " + std::to_string(i) + " past the end", pastEnd});
    std::string wraps = font;  // offset + length beyond 32 bits
    // 0xFFFFFFF0 + 0x20 is 0x100000010. In 32-bit arithmetic that wraps to 0x10, which lies inside
    // the file, so the reader must refuse the table anyway.
    PutBe32(wraps, 12 + 16 * i + 8, 0xFFFFFFF0u);
    PutBe32(wraps, 12 + 16 * i + 12, 0x20);
    cases.push_back({"table " + std::to_string(i) + " wraps around", wraps});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sf::TSfntFacts facts;
    std::string error;
    EXPECT_FALSE(Read(c.bytes, facts, error));
    EXPECT_FALSE(error.empty());
    // A refused read leaves the family empty, so a caller never gets facts from half a read.
    EXPECT_EQ(facts.family, u"");
  }
  // Without the last table's padding the font is whole.
  sf::TSfntFacts facts;
  std::string error;
  // A file that ends at the last byte of its last table, without that table's padding, is
  // accepted.
  EXPECT_TRUE(Read(font.substr(0, end), facts, error)) << error;
}

TEST(SfntReader, FontWithoutARequiredTableIsRefused) {
  const std::string font = FontBytes();
  for (const char* tag : {"head", "maxp", "name"}) {
    SCOPED_TRACE(tag);
    std::string renamed = font;
    for (size_t i = 0; i < TableCount(font); ++i) {
      // Only the 4-byte tag in the directory changes; the table's bytes stay where they were, so
      // what fails is finding the table by its tag.
      if (renamed.compare(12 + 16 * i, 4, tag) == 0) renamed.replace(12 + 16 * i, 4, "zzzz");
    }
    sf::TSfntFacts facts;
    std::string error;
    EXPECT_FALSE(Read(renamed, facts, error));
    EXPECT_EQ(error, "the font file lacks one of the tables every font has (head, maxp, name)");
  }
}

TEST(SfntReader, NamesPreferTypographicThenEnglishWindowsThenMacintosh) {
  // The head table is all zeros. maxp is the 6-byte version 0.5 form, and its last two bytes,
  // 0x012c, give 300 glyphs.
  const std::string head(54, '\0'), maxp = std::string("\x00\x00\x50\x00\x01\x2c", 6);  // 300 glyphs
  struct Case {
    const char* name;
    std::vector<NameRecord> records;
    std::u16string family, style, legacyFamily;
  } const cases[] = {
      {"typographic names win, the legacy family is kept for selection",
       {{3, 1, 0x409, 1, Utf16Be("Zvf Sans Light")},
        {3, 1, 0x409, 2, Utf16Be("Regular")},
        {3, 1, 0x409, 16, Utf16Be("Zvf Sans")},
        {3, 1, 0x409, 17, Utf16Be("Light")}},
       u"Zvf Sans", u"Light", u"Zvf Sans Light"},
      {"English before another language, Windows before Macintosh",
       {{1, 0, 0, 1, "Mac Name"},
        {3, 1, 0x407, 1, Utf16Be("Deutsch")},
        {3, 1, 0x409, 1, Utf16Be("English")},
        {3, 1, 0x40C, 1, Utf16Be("Francais")},
        {1, 0, 0, 2, "Bold"}},
       u"English", u"Bold", u"English"},
      {"Macintosh Roman alone; empty and unknown-platform records ignored",
       {{3, 1, 0x409, 1, ""}, {7, 0, 0, 1, Utf16Be("Other")}, {1, 0, 0, 1, "Mac \xe9"}},
       u"Mac \u00e9", u"", u"Mac \u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sf::TSfntFacts facts;
    std::string error;
    ASSERT_TRUE(Read(BuildFont({{"head", head}, {"maxp", maxp}, {"name", NameTable(c.records)}}), facts, error))
        << error;
    EXPECT_EQ(facts.family, c.family);
    EXPECT_EQ(facts.style, c.style);
    EXPECT_EQ(facts.legacyFamily, c.legacyFamily);
    EXPECT_EQ(facts.glyphs, 300u);
    // Only head, maxp and name are built, so there is no OS/2 table to report.
    EXPECT_FALSE(facts.hasOS2);
  }
  // A record whose text lies past the table is not read: no family left.
  std::string name = NameTable({{3, 1, 0x409, 1, Utf16Be("Cut")}});
  // Dropping the last byte leaves the record's text running one byte past the end of the table.
  name.resize(name.size() - 1);
  sf::TSfntFacts facts;
  std::string error;
  EXPECT_FALSE(Read(BuildFont({{"head", head}, {"maxp", maxp}, {"name", name}}), facts, error));
  EXPECT_EQ(error, "the font file names no family");
}

#ifdef ZVF_HAVE_FREETYPE
// Where the service reads facts with FreeType, the reader must say the same.
TEST(SfntReader, AgreesWithFreeType) {
  std::vector<std::string> paths = {testsupport::TestFontPath(kFont)};
  for (const char* system : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf"}) {
    // The system fonts are added only where they can be opened, so the test runs with the
    // generated font alone on machines that lack them.
    if (std::ifstream(system)) paths.push_back(system);
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::string bytes, error;
    ASSERT_TRUE(zvfmsd::fontfile::LoadFile(path, bytes, error)) << error;
    zvfmsd::fontfile::TFacts expected;
    ASSERT_TRUE(zvfmsd::fontfile::ReadFacts(bytes, expected, error)) << error;
    sf::TSfntFacts facts;
    ASSERT_TRUE(Read(bytes, facts, error)) << error;
    EXPECT_EQ(platform::Utf16ToUtf8(facts.family), expected.family);
    EXPECT_EQ(platform::Utf16ToUtf8(facts.style), expected.style);
    EXPECT_EQ(facts.glyphs, expected.glyphs);
    EXPECT_EQ(facts.cff ? "CFF" : "TrueType", expected.format);
    EXPECT_EQ(sf::RevisionText(facts.revision), expected.version);
    // Having an OS/2 table must agree with FreeType's hasEmbedding, and fsType must agree with its
    // embedding value.
    EXPECT_EQ(facts.hasOS2, expected.hasEmbedding);
    EXPECT_EQ(facts.fsType, expected.embedding);
  }
}
#endif

}  // namespace
