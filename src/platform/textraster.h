// One line of text drawn with a font file by the system's own rasteriser
// (GDI on Windows), for the stand-in service's previews on builds without
// FreeType. Not part of the library: its implementation lives in
// platform/<os>/standin/ and is linked only into zvfmsd and its tests, bench
// and fuzz programs (docs/design.md, "Previews on the Windows builds").
// There is no POSIX implementation: the Linux builds draw with FreeType.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct TextLineRequest {
  const std::string* fontBytes = nullptr;  // the whole font file, already checked for size
  std::u16string family;                   // the name the system selects the font by
  int32_t weight = 400;
  bool italic = false;
  std::u16string text;
  uint32_t pixelSize = 0;  // em height in pixels, checked by the caller (1..1024)
  uint32_t width = 0;      // 0: what the line needs
  uint32_t height = 0;     // 0: what the line needs
  uint32_t maxSide = 0;    // bound of a side the line's own size is kept within
};

// Grey pixels, row by row, 255 the white background, darker is ink.
struct GreyPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> grey;
};

// Adds the font privately to this process for the call, draws aRequest's
// text in one line (centred where the picture is larger than the line, cut
// where it is smaller) and takes the font back. False with a reason when the
// system refuses the font or would draw another font in its place. Any
// thread; calls may run in parallel.
bool DrawTextLine(const TextLineRequest& aRequest, GreyPicture& aPicture, std::string& aError);

}  // namespace platform
