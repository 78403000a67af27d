/*
 * Pins the exact wire bytes of every feature and maintenance block: each row of a table builds a
 * block from fixed values, compares its lowercase hex with a stored string, then decodes those
 * bytes and encodes the result again, which must give the same hex. A second test checks that
 * DecodeRefusal accepts a whole refusal block and nothing else, and that on any other input it
 * leaves its output string as it was.
 */
#include "zvfmsapi/nodes/featureblocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zvfmsapi/nodes/maintenanceblocks.h"

namespace fb = featureblocks;
namespace mb = maintenanceblocks;

namespace {

// Writes two lowercase digits per byte, high nibble first, so a failing comparison shows the
// offending byte in place; for byte 0xA5, c >> 4 is 10 giving 'a' and c & 15 is 5 giving '5'. An
// empty block gives an empty string.
std::string Hex(const RawByteString& aBytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Reading each byte as unsigned char keeps c >> 4 within 0..15 for bytes of 0x80 and above; a
  // signed char would index before kDigits.
  for (unsigned char c : aBytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Every block as the stand-in and the tools have always written it: the
// bytes a service and its hosts exchange, fixed so that no change of the
// codecs moves a byte. Each case also reads its bytes back and writes them
// again, so the decoder sees every column.
struct ExactCase {
  // Passed to SCOPED_TRACE, so a failure message names the row.
  const char* name;
  // Builds the block from literal values; its output is compared with hex.
  std::function<RawByteString()> encode;
  // Decodes the given bytes and encodes what came out, so a decoder that drops or misreads a field
  // changes the hex.
  std::function<RawByteString(const RawByteString&)> reencode;
  // The expected bytes in lowercase hex, the form that Hex produces.
  const char* hex;
};

// The rows reach edge values on purpose: unsigned ids with the top bit set, negative signed
// fields, empty strings and lists, and binary data with an embedded NUL. That data is built with
// an explicit length of 3, because a plain literal would end at the NUL.
const ExactCase kExactCases[] = {
    {"fonts", [] { return fb::EncodeFonts({{7, u"Ab", u"R", true}, {0x80000001u, u"", u"", false}}); },
     [](const RawByteString& b) { return fb::EncodeFonts(fb::DecodeFonts(b)); },
     "63020000007c63070000007c5504000000410062007c550200000052007c62017c63010000807c55000000007c55000000007c62007c"},
    {"text", [] { return fb::EncodeText(u"name"); },
     [](const RawByteString& b) { return fb::EncodeText(fb::DecodeText(b)); },
     "55080000006e0061006d0065007c"},
    {"texts", [] { return fb::EncodeTexts({u"a", u"", u"xyz"}); },
     [](const RawByteString& b) { return fb::EncodeTexts(fb::DecodeTexts(b)); },
     "63030000007c550200000061007c55000000007c5506000000780079007a007c"},
    {"groups", [] { return fb::EncodeGroups({{3, 0, u"G", {1, 2}}, {-4, 3, u"", {}}}); },
     [](const RawByteString& b) { return fb::EncodeGroups(fb::DecodeGroups(b)); },
     "63020000007c69030000007c69000000007c550200000047007c63020000007c63010000007c63020000007c69fcffffff7c69030000007c55000000007c63000000007c"},
    {"group description", [] { return fb::EncodeGroupDescription({-1, 2, u"N"}); },
     [](const RawByteString& b) { return fb::EncodeGroupDescription(fb::DecodeGroupDescription(b)); },
     "69ffffffff7c69020000007c55020000004e007c"},
    {"group fonts", [] { return fb::EncodeGroupFonts({9, 5, {4, 6}}, false); },
     [](const RawByteString& b) { return fb::EncodeGroupFonts(fb::DecodeGroupFonts(b, false), false); },
     "69050000007c63020000007c63040000007c63060000007c"},
    {"group fonts with source", [] { return fb::EncodeGroupFonts({9, 5, {4}}, true); },
     [](const RawByteString& b) { return fb::EncodeGroupFonts(fb::DecodeGroupFonts(b, true), true); },
     "69090000007c69050000007c63010000007c63040000007c"},
    {"tags", [] { return fb::EncodeTags({{u"warm", 2}, {u"", 0}}); },
     [](const RawByteString& b) { return fb::EncodeTags(fb::DecodeTags(b)); },
     "63020000007c55080000007700610072006d007c63020000007c55000000007c63000000007c"},
    {"font tags", [] { return fb::EncodeFontTags({{1, 2}, {u"t"}}); },
     [](const RawByteString& b) { return fb::EncodeFontTags(fb::DecodeFontTags(b)); },
     "63020000007c63010000007c63020000007c63010000007c550200000074007c"},
    {"font note", [] { return fb::EncodeFontNote({{3}, u"n"}); },
     [](const RawByteString& b) { return fb::EncodeFontNote(fb::DecodeFontNote(b)); },
     "63010000007c63030000007c55020000006e007c"},
    {"libraries", [] { return fb::EncodeLibraries({{1, u"L", u"/p", 12}}); },
     [](const RawByteString& b) { return fb::EncodeLibraries(fb::DecodeLibraries(b)); },
     "63010000007c69010000007c55020000004c007c55040000002f0070007c630c0000007c"},
    {"library entry", [] { return fb::EncodeLibraryEntry({0, u"L", u"/p"}); },
     [](const RawByteString& b) { return fb::EncodeLibraryEntry(fb::DecodeLibraryEntry(b)); },
     "69000000007c55020000004c007c55040000002f0070007c"},
    {"preview request", [] { return fb::EncodePreviewRequest({3, u"Hi", 20, 64, 0}); },
     [](const RawByteString& b) { return fb::EncodePreviewRequest(fb::DecodePreviewRequest(b)); },
     "63030000007c5504000000480069007c63140000007c63400000007c63000000007c"},
    {"preview result",
     [] { return fb::EncodePreviewResult({3, u"D", 4, 5, std::string("\x89P\0", 3), u"e"}); },
     [](const RawByteString& b) { return fb::EncodePreviewResult(fb::DecodePreviewResult(b)); },
     "63030000007c550200000044007c63040000007c63050000007c72030000008950007c550200000065007c"},
    {"font ids", [] { return fb::EncodeFontIds({1, 0xFFFFFFFFu}); },
     [](const RawByteString& b) { return fb::EncodeFontIds(fb::DecodeFontIds(b)); },
     "63020000007c63010000007c63ffffffff7c"},
    {"summary", [] { return fb::EncodeSummary({10, 8, 3}); },
     [](const RawByteString& b) { return fb::EncodeSummary(fb::DecodeSummary(b)); },
     "630a0000007c63080000007c63030000007c"},
    {"font file summary",
     [] { return fb::EncodeFontFileSummary({5, u"F", u"S", 300, u"TrueType", u"1.0", 8, u""}); },
     [](const RawByteString& b) { return fb::EncodeFontFileSummary(fb::DecodeFontFileSummary(b)); },
     "63050000007c550200000046007c550200000053007c632c0100007c5510000000540072007500650054007900700065007c550600000031002e0030007c63080000007c55000000007c"},
    {"refusal", [] { return fb::EncodeRefusal(u"no"); },
     [](const RawByteString& b) {
       // DecodeRefusal reports success through its return value and fills the reason through the
       // reference.
       std::u16string reason;
       // A failed decode yields an empty block, so the hex comparison fails instead of encoding a
       // reason that was never read.
       return fb::DecodeRefusal(b, reason) ? fb::EncodeRefusal(reason) : RawByteString();
     },
     "550e0000007200650066007500730065006400" "7c" "55040000006e006f007c"},
    {"plugins", [] { return mb::EncodePlugins({{2, u"P", u"1.1", true}}); },
     [](const RawByteString& b) { return mb::EncodePlugins(mb::DecodePlugins(b)); },
     "63010000007c69020000007c550200000050007c550600000031002e0031007c62017c"},
    {"cycle info", [] { return mb::EncodeCycleInfo({4, 100, 90, u"idle"}); },
     [](const RawByteString& b) { return mb::EncodeCycleInfo(mb::DecodeCycleInfo(b)); },
     "63040000007c63640000007c635a0000007c5508000000690064006c0065007c"},
    {"registry issues", [] { return mb::EncodeRegistryIssues({{1, u"K", u"P"}}); },
     [](const RawByteString& b) { return mb::EncodeRegistryIssues(mb::DecodeRegistryIssues(b)); },
     "63010000007c63010000007c55020000004b007c550200000050007c"},
    {"ignored fonts", [] { return mb::EncodeIgnoredFonts({{6, u"F", u"S", u"R"}}); },
     [](const RawByteString& b) { return mb::EncodeIgnoredFonts(mb::DecodeIgnoredFonts(b)); },
     "63010000007c63060000007c550200000046007c550200000053007c550200000052007c"},
};

TEST(FeatureBlocks, EveryBlockKeepsItsExactBytes) {
  for (const ExactCase& c : kExactCases) {
    SCOPED_TRACE(c.name);
    // Each row is encoded once, and the same bytes feed both checks.
    const RawByteString bytes = c.encode();
    // Checks the encoder alone against the stored bytes.
    EXPECT_EQ(Hex(bytes), c.hex);
    // Checks that decoding and encoding again reproduces the stored bytes.
    EXPECT_EQ(Hex(c.reencode(bytes)), c.hex);
  }
}

// A refusal stands in for a list: it is told from every block an answer
// carries otherwise, and from texts that only look like it.
TEST(FeatureBlocks, RefusalIsToldFromTheBlocksItStandsFor) {
  // A non-empty reason, reused below to check that a successful decode returns the exact text.
  const RawByteString refusal = fb::EncodeRefusal(u"no group 9");
  struct Case {
    const char* name;
    RawByteString block;
    bool refused;
  };
  // Only the first two rows are real refusals, with and without a reason. The others are blocks an
  // answer could carry instead, an empty block, texts built to resemble a refusal, and a refusal
  // with its last 3 bytes cut off so its reason runs past the end.
  const Case cases[] = {
      {"refusal", refusal, true},
      {"empty reason", fb::EncodeRefusal(u""), true},
      {"group list", fb::EncodeGroups({{3, 0, u"refused", {}}}), false},
      {"empty library list", fb::EncodeLibraries({}), false},
      {"empty block", RawByteString(), false},
      {"the mark alone", fb::EncodeText(u"refused"), false},
      {"another mark", fb::EncodeTexts({u"refusal", u"no"}).substr(6), false},
      {"cut inside the reason", refusal.substr(0, refusal.size() - 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset so the check below can see whether a refused decode wrote to the output.
    std::u16string reason = u"untouched";
    EXPECT_EQ(fb::DecodeRefusal(c.block, reason), c.refused);
    // This check runs only on rows that must be refused; on accepted rows the reason is expected
    // to change.
    if (!c.refused) {
      EXPECT_EQ(reason, u"untouched");
    }
  }
  std::u16string reason;
  // ASSERT stops the test here, so the reason is never compared after a failed decode.
  ASSERT_TRUE(fb::DecodeRefusal(refusal, reason));
  EXPECT_EQ(reason, u"no group 9");
}

}  // namespace
