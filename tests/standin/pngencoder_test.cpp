// The PNG writer of the builds without libpng: its pictures decode (with
// libpng where the build has it) to exactly the pixels written, also where
// the image data needs more than one stored deflate block.
#include "pngencoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/pngdecode.h"

namespace {

TEST(PngEncoder, PicturesDecodeToThePixelsWritten) {
  struct Case {
    uint32_t width, height;
  } const cases[] = {
      {1, 1},
      {3, 2},
      {65534, 1},  // scanline with its filter byte: exactly one full stored block
      {65535, 1},  // one byte into a second block
      {300, 300},  // several blocks, rows across block boundaries
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    std::vector<uint8_t> grey(size_t{c.width} * c.height);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>((i % c.width) * 7 + (i / c.width) * 13);
    const std::string png = zvfmsd::png::EncodeGrey(grey.data(), c.width, c.height);
    for (const auto& decode : {&testsupport::DecodePng, &testsupport::DecodeStoredPng}) {
      const testsupport::DecodedPng decoded = decode(png);
      ASSERT_TRUE(decoded.ok);
      EXPECT_EQ(decoded.width, c.width);
      EXPECT_EQ(decoded.height, c.height);
      EXPECT_TRUE(decoded.grey == grey);
    }
  }
}

TEST(PngEncoder, DamageIsSeenByTheTestDecoder) {
  // The decoder that reads these pictures on the Windows builds checks what
  // it reads: a flipped byte anywhere after the signature is refused.
  const std::vector<uint8_t> grey = {0, 64, 128, 255};
  const std::string png = zvfmsd::png::EncodeGrey(grey.data(), 2, 2);
  ASSERT_TRUE(testsupport::DecodeStoredPng(png).ok);
  for (size_t at = 8; at < png.size(); ++at) {
    std::string damaged = png;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    EXPECT_FALSE(testsupport::DecodeStoredPng(damaged).ok) << "byte " << at;
  }
}

}  // namespace
