/*
 * Reads a font file whole into memory, up to a size cap, and checks a drawing request's size, text
 * length and picture bounds before drawing. Each function returns false with a reason in aError.
 */
#include "fontfile.h"

#include <fstream>

namespace zvfmsd::fontfile {

bool LoadFile(const std::string& aPath, std::string& aBytes, std::string& aError) {
  // Opening at the end lets tellg give the file's size; the stream is then rewound before reading.
  std::ifstream in(aPath, std::ios::binary | std::ios::ate);
  if (!in) {
    aError = "the font file cannot be opened";
    return false;
  }
  const std::streamoff size = in.tellg();
  // A failed tellg returns -1, which is rejected here along with files over the cap.
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) {
    // The cap is shown in whole MiB, rounded down by the shift.
    aError = "the font file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    return false;
  }
  aBytes.assign(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(aBytes.data(), size)) {
    aError = "the font file cannot be read";
    return false;
  }
  return true;
}

bool CheckDrawRequest(const std::u16string& aText, uint32_t aPixelSize, uint32_t aWidth, uint32_t aHeight,
                      std::string& aError) {
  // A pixel size of zero is rejected, as is one above the maximum.
  if (aPixelSize == 0 || aPixelSize > kMaxPixelSize) {
    aError = "the pixel size is not between 1 and " + std::to_string(kMaxPixelSize);
    return false;
  }
  if (aText.size() > kMaxTextLength || aWidth > kMaxSide || aHeight > kMaxSide) {
    aError = "the text or the picture is too large";
    return false;
  }
  return true;
}

}  // namespace zvfmsd::fontfile
