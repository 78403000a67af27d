// What the stand-in service reads from a font file and the pictures it draws
// with it. One interface, one implementation per build: on Linux FreeType
// reads and rasterises and libpng encodes (fontfile_freetype.cpp); on Windows
// the facts come from the file's own tables (sfntreader.h), GDI rasterises
// (platform/textraster.h) and a small writer encodes (pngencoder.h)
// (fontfile_system.cpp). Font files are untrusted: every read is bounded and
// a file that is refused is an error text, never a crash.
//
// Stateless and thread-safe: each call opens its own font instance.
#pragma once

#include <cstdint>
#include <string>

namespace zvfmsd::fontfile {

inline constexpr uint64_t kMaxFileBytes = 64ull << 20;  // larger font files are refused
inline constexpr uint32_t kMaxPixelSize = 1024;         // of the text line
inline constexpr size_t kMaxTextLength = 1024;          // code units of the sample text
inline constexpr uint32_t kMaxSide = 4096;              // of a picture, in pixels
inline constexpr uint8_t kBackground = 255;             // white; ink is darker

struct TFacts {
  std::string family;
  std::string style;
  uint32_t glyphs = 0;
  std::string format;   // FreeType's name ("TrueType", "CFF", ...); Windows builds read sfnt fonts only: "TrueType" or "CFF"
  std::string version;  // the head table's revision, "1.000"; empty without one
  bool hasEmbedding = false;  // an OS/2 table exists
  uint16_t embedding = 0;     // its fsType
};

struct TPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string png;
};

// The whole file at aPath (UTF-8), refused beyond kMaxFileBytes.
bool LoadFile(const std::string& aPath, std::string& aBytes, std::string& aError);

// What the first face in aBytes says about itself.
bool ReadFacts(const std::string& aBytes, TFacts& aFacts, std::string& aError);

// Whether a picture may be drawn: the limits above (the reason in aError).
bool CheckDrawRequest(const std::u16string& aText, uint32_t aPixelSize, uint32_t aWidth, uint32_t aHeight,
                      std::string& aError);

// aText drawn in one line at aPixelSize (1..kMaxPixelSize) on a white
// picture of aWidth x aHeight (0 in either: what the line needs; at most
// kMaxSide), the line centred where the picture is larger, cut where it is
// smaller. Encoded as an 8-bit greyscale PNG.
bool Render(const std::string& aBytes, const std::u16string& aText, uint32_t aPixelSize, uint32_t aWidth,
            uint32_t aHeight, TPicture& aPicture, std::string& aError);

}  // namespace zvfmsd::fontfile
