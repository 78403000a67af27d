// Any bytes as a font file, through what the stand-in service does with one:
// the facts it reads and a line it draws. Either is refused with a reason or
// succeeds; a drawn picture is a PNG of exactly the size asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fontfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string bytes(reinterpret_cast<const char*>(aData), aSize);
  std::string error;
  zvfmsd::fontfile::TFacts facts;
  if (!zvfmsd::fontfile::ReadFacts(bytes, facts, error) && error.empty()) std::abort();
  // Small sizes keep each input fast; the pixel size follows the input.
  const uint32_t pixels = 1 + (aSize == 0 ? 0 : aData[aSize - 1] % 48);
  zvfmsd::fontfile::TPicture picture;
  error.clear();
  if (zvfmsd::fontfile::Render(bytes, u"Hamburg AZ", pixels, 96, 40, picture, error)) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (picture.width != 96 || picture.height != 40 || picture.png.size() < 8 ||
        std::memcmp(picture.png.data(), kSignature, 8) != 0) {
      std::abort();
    }
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
