// The system's rasteriser behind previews on the Windows builds (Linux draws
// with FreeType; there is no POSIX side): a picture of the font asked for,
// never of a font the system puts in its place.
#ifdef _WIN32
#include "platform/textraster.h"

#include <gtest/gtest.h>

#include <string>

#include "fontfile.h"
#include "platform/platform.h"
#include "support/testfonts.h"

namespace {

constexpr int kFont = 12;  // this test's generated font

platform::TextLineRequest Request(const std::string& aBytes, const std::string& aFamily) {
  platform::TextLineRequest request;
  request.fontBytes = &aBytes;
  request.family = platform::Utf8ToUtf16(aFamily);
  request.text = u"HAMBURG";
  request.pixelSize = 24;
  request.maxSide = zvfmsd::fontfile::kMaxSide;
  return request;
}

TEST(TextRaster, DrawsTheFontAskedForOrNothing) {
  std::string bytes, error;
  ASSERT_TRUE(zvfmsd::fontfile::LoadFile(testsupport::TestFontPath(kFont), bytes, error)) << error;
  platform::GreyPicture picture;
  ASSERT_TRUE(platform::DrawTextLine(Request(bytes, testsupport::TestFontFamily(kFont)), picture, error)) << error;
  EXPECT_GT(picture.width, 24u);
  EXPECT_GE(picture.height, 24u);
  ASSERT_EQ(picture.grey.size(), size_t{picture.width} * picture.height);
  size_t inked = 0;
  for (const uint8_t pixel : picture.grey) inked += pixel < 255 ? 1 : 0;
  EXPECT_GT(inked, 0u);
  EXPECT_LT(inked, picture.grey.size());

  struct Case {
    const char* name;
    std::string bytes;
    std::string family;
    const char* error;
  } const cases[] = {
      // The system would quietly draw one of its own fonts for a name it
      // does not know.
      {"unknown family", bytes, "ZvfNoSuchFamily", "the system draws another font in place of this one"},
      {"not a font", std::string(3000, '\x5a'), testsupport::TestFontFamily(kFont),
       "the font file is damaged or not a font (the system refuses it)"},
      {"empty", std::string(), testsupport::TestFontFamily(kFont), "the font file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::GreyPicture none;
    std::string reason;
    EXPECT_FALSE(platform::DrawTextLine(Request(c.bytes, c.family), none, reason));
    EXPECT_EQ(reason, c.error);
    EXPECT_TRUE(none.grey.empty());
  }
}

}  // namespace
#endif
