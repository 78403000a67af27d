// Decodes a PNG picture to 8-bit grey pixels, for tests of what the stand-in
// service draws: DecodePng with libpng where the build has it (Linux), else
// with DecodeStoredPng, a small reader of 8-bit greyscale pictures whose image
// data is in stored deflate blocks (what zvfmsd writes on the Windows builds)
// that checks every CRC-32, the Adler-32 and every length on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hashing/crc32.h"

#ifdef ZVF_HAVE_LIBPNG
#include <png.h>
#endif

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

namespace pngdetail {
inline uint32_t Be32(const std::string& aBytes, size_t aAt) {
  return (uint32_t{static_cast<uint8_t>(aBytes[aAt])} << 24) | (uint32_t{static_cast<uint8_t>(aBytes[aAt + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(aBytes[aAt + 2])} << 8) | uint32_t{static_cast<uint8_t>(aBytes[aAt + 3])};
}
}  // namespace pngdetail

inline DecodedPng DecodeStoredPng(const std::string& aPng) {
  using pngdetail::Be32;
  DecodedPng decoded;
  if (aPng.size() < 8 || aPng.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return decoded;
  std::string header, zlib;
  bool ended = false;
  for (size_t at = 8; !ended;) {
    if (aPng.size() - at < 12) return decoded;
    const uint32_t length = Be32(aPng, at);
    if (length > aPng.size() - at - 12) return decoded;
    const std::string type = aPng.substr(at + 4, 4);
    if (Crc32(aPng.data() + at + 4, 4 + size_t{length}) != Be32(aPng, at + 8 + length)) return decoded;
    const std::string data = aPng.substr(at + 8, length);
    if (type == "IHDR") header = data;
    if (type == "IDAT") zlib += data;
    ended = type == "IEND";
    at += 12 + size_t{length};
  }
  // 8-bit greyscale, deflate, no interlace.
  if (header.size() != 13 || header.compare(8, 5, std::string("\x08\x00\x00\x00\x00", 5)) != 0) return decoded;
  const uint32_t width = Be32(header, 0), height = Be32(header, 4);
  if (zlib.size() < 6 || static_cast<uint8_t>(zlib[0]) != 0x78 ||
      ((static_cast<uint8_t>(zlib[0]) << 8) | static_cast<uint8_t>(zlib[1])) % 31 != 0) {
    return decoded;
  }
  std::string raw;
  bool last = false;
  size_t at = 2;
  while (!last) {
    if (zlib.size() - at < 5 || (zlib[at] & 0x06) != 0) return decoded;  // stored blocks only
    last = (zlib[at] & 1) != 0;
    const uint16_t length = static_cast<uint16_t>(static_cast<uint8_t>(zlib[at + 1]) | static_cast<uint8_t>(zlib[at + 2]) << 8);
    const uint16_t inverse = static_cast<uint16_t>(static_cast<uint8_t>(zlib[at + 3]) | static_cast<uint8_t>(zlib[at + 4]) << 8);
    if (static_cast<uint16_t>(~length) != inverse || zlib.size() - at - 5 < length) return decoded;
    raw.append(zlib, at + 5, length);
    at += 5 + size_t{length};
  }
  if (zlib.size() - at != 4) return decoded;
  uint32_t a = 1, b = 0;
  for (const char c : raw) {
    a = (a + static_cast<uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  if (((b << 16) | a) != Be32(zlib, at)) return decoded;
  if (raw.size() != (uint64_t{width} + 1) * height) return decoded;
  for (uint32_t y = 0; y < height; ++y) {
    const size_t row = size_t{y} * (size_t{width} + 1);
    if (raw[row] != 0) return decoded;  // filter "none" only
    decoded.grey.insert(decoded.grey.end(), raw.begin() + static_cast<std::ptrdiff_t>(row + 1),
                        raw.begin() + static_cast<std::ptrdiff_t>(row + 1 + width));
  }
  decoded.ok = true;
  decoded.width = width;
  decoded.height = height;
  return decoded;
}

#ifdef ZVF_HAVE_LIBPNG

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

#else

inline DecodedPng DecodePng(const std::string& aPng) { return DecodeStoredPng(aPng); }

#endif

}  // namespace testsupport
