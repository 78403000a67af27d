// Decodes a PNG picture to 8-bit grey pixels with libpng, for tests of what
// the stand-in service draws (builds with FreeType and libpng only).
#pragma once

#ifdef ZVF_HAVE_FREETYPE
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct DecodedPng {
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> grey;  // width * height, row by row
  // Pixels darker than the white background.
  size_t Inked() const {
    size_t inked = 0;
    for (const uint8_t pixel : grey) inked += pixel < 255 ? 1 : 0;
    return inked;
  }
};

inline DecodedPng DecodePng(const std::string& aPng) {
  DecodedPng decoded;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, aPng.data(), aPng.size()) == 0) return decoded;
  image.format = PNG_FORMAT_GRAY;
  decoded.grey.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, decoded.grey.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return decoded;
  }
  decoded.ok = true;
  decoded.width = image.width;
  decoded.height = image.height;
  return decoded;
}

}  // namespace testsupport
#endif
