// A small PNG writer for 8-bit greyscale pictures, for builds without
// libpng: the image data goes into stored (uncompressed) deflate blocks, so
// the file is a little larger than the pixels but needs no compressor.
#pragma once

#include <cstdint>
#include <string>

namespace zvfmsd::png {

// aGrey holds aWidth * aHeight bytes, row by row (0 black, 255 white). Both
// sides at least 1; the caller bounds them (rows of up to 2^31 bytes).
std::string EncodeGrey(const uint8_t* aGrey, uint32_t aWidth, uint32_t aHeight);

}  // namespace zvfmsd::png
