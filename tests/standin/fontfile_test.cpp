// What the stand-in service reads from font files and draws with them (on
// every build: FreeType on Linux, the file's tables and GDI on Windows): real
// fonts give their facts and a picture of the size asked for; damaged,
// hostile and oversized input gives a reason, never a crash.
#include "fontfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/pngdecode.h"
#include "support/testfonts.h"

namespace {

namespace ff = zvfmsd::fontfile;

constexpr int kFont = 15;  // this program's test font

std::string FontBytes() {
  std::string bytes, error;
  EXPECT_TRUE(ff::LoadFile(testsupport::TestFontPath(kFont), bytes, error)) << error;
  return bytes;
}

TEST(FontFile, FactsOfAGeneratedFont) {
  ff::TFacts facts;
  std::string error;
  ASSERT_TRUE(ff::ReadFacts(FontBytes(), facts, error)) << error;
  EXPECT_EQ(facts.family, testsupport::TestFontFamily(kFont));
  EXPECT_EQ(facts.style, "Regular");
  EXPECT_EQ(facts.glyphs, 28u);  // .notdef, space, A..Z
  EXPECT_EQ(facts.format, "TrueType");
  EXPECT_EQ(facts.version, "1.000");
  EXPECT_TRUE(facts.hasEmbedding);
}

TEST(FontFile, PictureHasTheSizeAskedForAndInk) {
  struct Case {
    uint32_t pixels, width, height;
  } const cases[] = {{48, 400, 80}, {12, 50, 20}, {48, 10, 10} /* cut */, {200, 64, 300} /* centred */};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixels << " px in " << c.width << "x" << c.height);
    ff::TPicture picture;
    std::string error;
    ASSERT_TRUE(ff::Render(FontBytes(), u"HELLO", c.pixels, c.width, c.height, picture, error)) << error;
    const testsupport::DecodedPng png = testsupport::DecodePng(picture.png);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    EXPECT_GT(png.Inked(), 0u);
    EXPECT_LT(png.Inked(), png.grey.size());  // background too, not one block of ink
  }
}

TEST(FontFile, NaturalSizeFollowsTheTextAndPixelSize) {
  ff::TPicture one, two, large;
  std::string error;
  ASSERT_TRUE(ff::Render(FontBytes(), u"AB", 24, 0, 0, one, error)) << error;
  ASSERT_TRUE(ff::Render(FontBytes(), u"ABAB", 24, 0, 0, two, error)) << error;
  ASSERT_TRUE(ff::Render(FontBytes(), u"AB", 48, 0, 0, large, error)) << error;
  EXPECT_GE(one.height, 24u);
  EXPECT_NEAR(two.width, 2 * one.width, 2);
  EXPECT_NEAR(large.height, 2 * one.height, 2);
  const testsupport::DecodedPng png = testsupport::DecodePng(one.png);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, one.width);
  EXPECT_GT(png.Inked(), 0u);
}

// Each character is drawn with the glyph the font maps it to: a renderer that
// drew the missing-glyph box (or one glyph) for everything would give equal
// pictures. The pairs have equal advances in the generated fonts, so only
// the outlines differ; 'z' is not in them and draws the missing-glyph box.
TEST(FontFile, EachCharacterDrawsItsOwnGlyph) {
  const std::u16string pairs[][2] = {{u"I", u"N"}, {u"A", u"F"}, {u"O", u"T"}, {u"K", u"z"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(testing::Message() << static_cast<char>(pair[0][0]) << " against " << static_cast<char>(pair[1][0]));
    ff::TPicture first, second;
    std::string error;
    ASSERT_TRUE(ff::Render(FontBytes(), pair[0], 48, 64, 64, first, error)) << error;
    ASSERT_TRUE(ff::Render(FontBytes(), pair[1], 48, 64, 64, second, error)) << error;
    const testsupport::DecodedPng one = testsupport::DecodePng(first.png), two = testsupport::DecodePng(second.png);
    ASSERT_TRUE(one.ok && two.ok);
    EXPECT_GT(one.Inked(), 0u);
    EXPECT_GT(two.Inked(), 0u);
    EXPECT_NE(one.grey, two.grey);
  }
}

TEST(FontFile, BadFontsAndRequestsAreRefusedWithAReason) {
  const std::string good = FontBytes();
  // Every table of the directory pointing past the end of the file.
  std::string offsetsPastEnd = good;
  const size_t tables = (static_cast<uint8_t>(good[4]) << 8) | static_cast<uint8_t>(good[5]);
  for (size_t i = 0; i < tables && 12 + 16 * i + 12 <= offsetsPastEnd.size(); ++i) {
    offsetsPastEnd.replace(12 + 16 * i + 8, 4, "\x7f\xff\xff\xf0", 4);
  }
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t pixels;
    std::u16string text;
    uint32_t width;
  } const cases[] = {
      {"empty", std::string(), 24, u"A", 0},
      {"truncated", good.substr(0, 200), 24, u"A", 0},
      {"garbage", std::string(3000, '\x5a'), 24, u"A", 0},
      {"tables past the end", offsetsPastEnd, 24, u"A", 0},
      {"pixel size 0", good, 0, u"A", 0},
      {"pixel size too large", good, ff::kMaxPixelSize + 1, u"A", 0},
      {"picture too wide", good, 24, u"A", ff::kMaxSide + 1},
      {"text too long", good, 24, std::u16string(ff::kMaxTextLength + 1, u'A'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ff::TPicture picture;
    std::string error;
    EXPECT_FALSE(ff::Render(c.bytes, c.text, c.pixels, c.width, 0, picture, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(picture.png.empty());
  }
  for (const Case& c : cases) {
    if (c.bytes == good) continue;
    SCOPED_TRACE(c.name);
    ff::TFacts facts;
    std::string error;
    EXPECT_FALSE(ff::ReadFacts(c.bytes, facts, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(FontFile, TextBeyondTheFontsGlyphsAndLoneSurrogatesStillDraw) {
  ff::TPicture picture;
  std::string error;
  const std::u16string text = {u'A', 0xD800, u'z', 0xDC00, 0xD83D, 0xDE00};
  ASSERT_TRUE(ff::Render(FontBytes(), text, 24, 0, 0, picture, error)) << error;
  EXPECT_TRUE(testsupport::DecodePng(picture.png).ok);
}

// The service's router workers draw in parallel, often the same font: each
// call has its own instance of it (on Windows, its own private add and
// remove of the same family while the others draw).
TEST(FontFile, ParallelDrawsOfOneFontAllSucceed) {
  const std::string bytes = FontBytes();
  std::atomic<int> drawn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        ff::TPicture picture;
        std::string error;
        if (ff::Render(bytes, u"HELLO", 24, 0, 0, picture, error) && testsupport::DecodePng(picture.png).Inked() > 0) {
          ++drawn;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(drawn.load(), 40);
}

TEST(FontFile, MissingFileIsAnError) {
  std::string bytes, error;
  EXPECT_FALSE(ff::LoadFile(testsupport::TestFontDirectory() + "/no-such-font.ttf", bytes, error));
  EXPECT_EQ(error, "the font file cannot be opened");
}

}  // namespace
