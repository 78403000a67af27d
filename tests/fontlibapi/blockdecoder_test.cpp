// The public decoder against the blocks the library's own writer produces:
// every layout read back to the values written, and every way a block can be
// broken refused with its result code (no over-read: the tests run under
// ASan, and every block is copied into a buffer of exactly its size).
#include "fontlibapi/blockdecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zvfmsapi/nodes/featureblocks.h"
#include "zvfmsapi/nodes/maintenanceblocks.h"

namespace fb = featureblocks;
namespace mb = maintenanceblocks;

namespace {

// The block in a heap buffer of exactly its size, so that ASan catches a
// read one byte past it.
std::vector<TBlockRow> Decode(const zvf_block_layout& aLayout, const std::string& aBlock) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[aBlock.size() + (aBlock.empty() ? 1 : 0)]);
  std::memcpy(exact.get(), aBlock.data(), aBlock.size());
  return DecodeBlock(aLayout, exact.get(), aBlock.size());
}

int RefusedWith(const zvf_block_layout& aLayout, const std::string& aBlock) {
  try {
    Decode(aLayout, aBlock);
  } catch (const EBlockDecodeError& e) {
    return e.Code();
  }
  return ZVF_BLOCK_OK;
}

TEST(BlockDecoder, ReadsEveryListTheLibraryWrites) {
  const auto fonts = Decode(zvf_block_font_list, fb::EncodeFonts({{7, u"Ab", u"R", true}, {9, u"", u"I", false}}));
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0]["id"].fCardinal, 7u);
  EXPECT_EQ(fonts[0]["family"].fText, u"Ab");
  EXPECT_TRUE(fonts[0]["active"].fBoolean);
  EXPECT_EQ(fonts[1]["style"].fText, u"I");
  EXPECT_FALSE(fonts[1]["active"].fBoolean);

  const auto groups = Decode(zvf_block_group_list, fb::EncodeGroups({{3, 0, u"G", {1, 2}}, {-4, 3, u"H", {}}}));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["fonts"].fIds, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(groups[1]["id"].fInteger, -4);
  EXPECT_EQ(groups[1]["parent"].fInteger, 3);
  EXPECT_TRUE(groups[1]["fonts"].fIds.empty());

  const auto texts = Decode(zvf_block_text_list, fb::EncodeTexts({u"a", u"", u"\u00e9\u4e2d"}));
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2]["text"].fText, u"\u00e9\u4e2d");

  const auto tags = Decode(zvf_block_tag_list, fb::EncodeTags({{u"warm", 2}}));
  EXPECT_EQ(tags.at(0)["fonts"].fCardinal, 2u);
  const auto libraries = Decode(zvf_block_library_list, fb::EncodeLibraries({{1, u"L", u"/p", 12}}));
  EXPECT_EQ(libraries.at(0)["path"].fText, u"/p");
  const auto ids = Decode(zvf_block_font_ids, fb::EncodeFontIds({1, 0xFFFFFFFFu}));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1]["id"].fCardinal, 0xFFFFFFFFu);
  const auto plugins = Decode(zvf_block_plugin_list, mb::EncodePlugins({{2, u"P", u"1.1", true}}));
  EXPECT_EQ(plugins.at(0)["version"].fText, u"1.1");
  const auto problems = Decode(zvf_block_registry_problem_list, mb::EncodeRegistryIssues({{1, u"K", u"P"}}));
  EXPECT_EQ(problems.at(0)["value"].fText, u"K");
  const auto ignored = Decode(zvf_block_ignored_font_list, mb::EncodeIgnoredFonts({{6, u"F", u"S", u"R"}}));
  EXPECT_EQ(ignored.at(0)["reason"].fText, u"R");
  EXPECT_TRUE(Decode(zvf_block_font_list, fb::EncodeFonts({})).empty());
}

TEST(BlockDecoder, ReadsEveryRecordTheLibraryWrites) {
  const auto summary = Decode(zvf_block_summary, fb::EncodeSummary({10, 8, 3}));
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["fonts"].fCardinal, 10u);
  EXPECT_EQ(summary[0]["families"].fCardinal, 3u);

  const auto file = Decode(zvf_block_font_file_summary,
                           fb::EncodeFontFileSummary({5, u"F", u"S", 300, u"TrueType", u"1.0", ZVF_EMBEDDING_UNKNOWN, u""}));
  EXPECT_EQ(file.at(0)["format"].fText, u"TrueType");
  EXPECT_EQ(file.at(0)["embedding"].fCardinal, ZVF_EMBEDDING_UNKNOWN);

  const std::string png("\x89PNG\0\1", 6);
  const auto preview = Decode(zvf_block_preview_result, fb::EncodePreviewResult({3, u"D", 4, 5, png, u"e"}));
  EXPECT_EQ(preview.at(0)["png"].fBytes, png);
  EXPECT_EQ(preview.at(0)["error"].fText, u"e");

  const auto tags = Decode(zvf_block_font_tags, fb::EncodeFontTags({{1, 2}, {u"t", u"u"}}));
  EXPECT_EQ(tags.at(0)["tags"].fTexts, (std::vector<std::u16string>{u"t", u"u"}));

  // A list of nested blocks: each row's bytes are a block of the nested layout.
  const auto perFont = Decode(zvf_block_font_tags_list, fb::EncodeFontTagsList({{{4}, {u"a"}}, {{5}, {}}}));
  ASSERT_EQ(perFont.size(), 2u);
  const zvf_block_layout* nested = zvf_block_font_tags_list.columns[0].nested;
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(Decode(*nested, perFont[1]["font tags"].fBytes).at(0)["fonts"].fIds, (std::vector<uint32_t>{5}));

  EXPECT_EQ(Decode(zvf_block_cycle_info, mb::EncodeCycleInfo({4, 100, 90, u"idle"})).at(0)["state"].fText, u"idle");
  EXPECT_EQ(Decode(zvf_block_group_fonts_moved, fb::EncodeGroupFonts({9, 5, {4}}, true)).at(0)["source group"].fInteger,
            9);
  EXPECT_EQ(Decode(zvf_block_text, fb::EncodeText(u"name")).at(0)["text"].fText, u"name");
}

// Every block cut anywhere before its end is refused: a repeated block
// announces its rows, a record needs all its columns.
TEST(BlockDecoder, RefusesEveryTruncation) {
  struct Case {
    const zvf_block_layout* layout;
    std::string block;
  };
  const Case cases[] = {
      {&zvf_block_font_list, fb::EncodeFonts({{7, u"Ab", u"R", true}})},
      {&zvf_block_group_list, fb::EncodeGroups({{3, 0, u"G", {1, 2}}})},
      {&zvf_block_font_tags, fb::EncodeFontTags({{1}, {u"t"}})},
      {&zvf_block_preview_result, fb::EncodePreviewResult({3, u"D", 4, 5, "png", u"e"})},
      {&zvf_block_font_file_summary, fb::EncodeFontFileSummary({5, u"F", u"S", 1, u"T", u"1", 0, u""})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout->name);
    ASSERT_EQ(RefusedWith(*c.layout, c.block), ZVF_BLOCK_OK);
    for (size_t cut = 0; cut < c.block.size(); ++cut) {
      EXPECT_LT(RefusedWith(*c.layout, c.block.substr(0, cut)), 0) << "cut at " << cut;
    }
  }
}

TEST(BlockDecoder, RefusesMalformedBlocksWithTheirReason) {
  const std::string fonts = fb::EncodeFonts({{7, u"Ab", u"R", true}});
  std::string wrongTag = fonts;
  wrongTag[6] = 'i';  // the id column is a Cardinal
  std::string unknownTag = fonts;
  unknownTag[6] = 'Z';
  std::string noTerminator = fonts;
  noTerminator[5] = '!';
  // Four billion rows in a few bytes.
  const std::string hugeCount = std::string("c\xff\xff\xff\xff|", 6) + fonts.substr(6);
  // A list of ids that claims more ids than the bytes hold.
  std::string hugeIds = fb::EncodeGroupFonts({0, 5, {}}, false);
  hugeIds[7] = '\x7f';
  // Three bytes of UTF-16.
  const std::string oddText("U\x03\0\0\0abc|", 9);

  EXPECT_EQ(RefusedWith(zvf_block_font_list, wrongTag), ZVF_BLOCK_BAD_TAG);
  EXPECT_EQ(RefusedWith(zvf_block_font_list, unknownTag), ZVF_BLOCK_BAD_TAG);
  EXPECT_EQ(RefusedWith(zvf_block_font_list, noTerminator), ZVF_BLOCK_BAD_TERMINATOR);
  EXPECT_EQ(RefusedWith(zvf_block_font_list, hugeCount), ZVF_BLOCK_BAD_COUNT);
  EXPECT_EQ(RefusedWith(zvf_block_group_fonts, hugeIds), ZVF_BLOCK_BAD_COUNT);
  EXPECT_EQ(RefusedWith(zvf_block_text, oddText), ZVF_BLOCK_BAD_TEXT);
  // The wrong layout for a block is refused, not misread.
  EXPECT_LT(RefusedWith(zvf_block_group_list, fonts), 0);
}

TEST(BlockDecoder, CFormRefusesBadArgumentsAndStopsAtTheEnd) {
  zvf_block_reader reader;
  zvf_block_value values[1];
  EXPECT_EQ(zvf_block_open(&reader, nullptr, "", 0), ZVF_BLOCK_BAD_ARGUMENT);
  EXPECT_EQ(zvf_block_open(&reader, &zvf_block_summary, nullptr, 4), ZVF_BLOCK_BAD_ARGUMENT);
  const std::string ids = fb::EncodeFontIds({42});
  ASSERT_EQ(zvf_block_open(&reader, &zvf_block_font_ids, ids.data(), ids.size()), ZVF_BLOCK_OK);
  EXPECT_EQ(reader.rows, 1u);
  ASSERT_EQ(zvf_block_next_row(&reader, values), ZVF_BLOCK_OK);
  EXPECT_EQ(values[0].cardinal, 42u);
  EXPECT_EQ(zvf_block_next_row(&reader, values), ZVF_BLOCK_END);
  EXPECT_EQ(zvf_block_next_row(&reader, values), ZVF_BLOCK_END);
}

TEST(BlockDecoder, TokenReaderWalksAnyStream) {
  const std::string block = fb::EncodePreviewResult({3, u"D", 4, 5, "png", u""});
  TTokenReader tokens(block.data(), block.size());
  std::string tags;
  zvf_token token;
  while (tokens.Next(token)) tags += static_cast<char>(token.tag);
  EXPECT_EQ(tags, "cUccrU");
  EXPECT_EQ(tokens.Position(), block.size());
  const std::string broken = block.substr(0, block.size() - 1);
  TTokenReader cut(broken.data(), broken.size());
  EXPECT_THROW(
      {
        while (cut.Next(token)) {
        }
      },
      EBlockDecodeError);
}

// A refusal in place of a list: the layout reads it like any record, and the
// test for one (C and C++) takes nothing else for it: not a list, not the
// mark alone, not another mark, not a refusal cut short.
TEST(BlockDecoder, ToldARefusalFromTheListItStandsFor) {
  const std::string refusal = fb::EncodeRefusal(u"no group 9");
  const auto row = Decode(zvf_block_refusal, refusal);
  EXPECT_EQ(row.at(0)["mark"].fText, u"" ZVF_REFUSAL_MARK);
  EXPECT_EQ(row.at(0)["reason"].fText, u"no group 9");
  EXPECT_EQ(RefusalReason(refusal), std::optional<std::u16string>(u"no group 9"));
  zvf_block_value reason;
  ASSERT_TRUE(zvf_block_is_refusal(refusal.data(), refusal.size(), &reason));
  EXPECT_EQ(reason.size, 20u);
  EXPECT_EQ(zvf_block_text_unit(&reason, 9), u'9');
  EXPECT_TRUE(zvf_block_is_refusal(refusal.data(), refusal.size(), nullptr));

  const std::string notRefusals[] = {
      fb::EncodeGroups({{3, 0, u"refused", {}}}),
      mb::EncodePlugins({}),
      std::string(),
      fb::EncodeText(u"refused"),
      fb::EncodeTexts({u"refuses", u"no"}).substr(6),
      refusal.substr(0, refusal.size() - 1),
  };
  for (const std::string& block : notRefusals) {
    SCOPED_TRACE(testing::PrintToString(block));
    EXPECT_FALSE(RefusalReason(block).has_value());
    EXPECT_FALSE(zvf_block_is_refusal(block.data(), block.size(), nullptr));
  }
}

// Every description the library binds is listed once, for tools that pick by name.
TEST(BlockDecoder, LayoutListNamesEveryBlockOnce) {
  ASSERT_EQ(sizeof zvf_block_layouts / sizeof zvf_block_layouts[0], static_cast<size_t>(ZVF_BLOCK_LAYOUT_COUNT));
  for (size_t i = 0; i < ZVF_BLOCK_LAYOUT_COUNT; ++i) {
    for (size_t j = i + 1; j < ZVF_BLOCK_LAYOUT_COUNT; ++j) {
      EXPECT_STRNE(zvf_block_layouts[i]->name, zvf_block_layouts[j]->name);
    }
  }
}

}  // namespace
