// Font files on the Linux builds: FreeType reads and rasterises, libpng
// encodes.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_TRUETYPE_TABLES_H
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "fontfile.h"

namespace zvfmsd::fontfile {

namespace {

// One FreeType instance and one face for one call; both go with it.
class TFace {
 public:
  // On any failure Get() returns null and aError holds the reason, so callers test Get() before
  // anything else. The library is started before the empty check so the destructor has one rule
  // for both members. FreeType reads the face straight from aBytes, so aBytes must outlive this
  // object, as it does inside ReadFacts and Render.
  TFace(const std::string& aBytes, std::string& aError) {
    if (const FT_Error error = FT_Init_FreeType(&fLibrary); error != 0) {
      fLibrary = nullptr;
      aError = "FreeType does not start (error " + std::to_string(error) + ")";
      return;
    }
    if (aBytes.empty()) {
      aError = "the font file is empty";
      return;
    }
    const FT_Error error = FT_New_Memory_Face(fLibrary, reinterpret_cast<const FT_Byte*>(aBytes.data()),
                                              static_cast<FT_Long>(aBytes.size()), 0, &fFace);
    if (error != 0) {
      fFace = nullptr;
      aError = "the font file is damaged or not a font (FreeType error " + std::to_string(error) + ")";
    }
  }
  // The face is released before the library it was created in.
  ~TFace() {
    if (fFace != nullptr) FT_Done_Face(fFace);
    if (fLibrary != nullptr) FT_Done_FreeType(fLibrary);
  }
  TFace(const TFace&) = delete;
  TFace& operator=(const TFace&) = delete;
  FT_Face operator->() const { return fFace; }
  FT_Face Get() const { return fFace; }

 private:
  FT_Library fLibrary = nullptr;
  FT_Face fFace = nullptr;
};

// UTF-16 to code points; a lone surrogate becomes U+FFFD.
std::vector<char32_t> CodePoints(const std::u16string& aText) {
  // A valid pair is joined into one point, for example D83D DE00 gives 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600. A high surrogate at the end, or any low surrogate met first, gives U+FFFD, so
  // the output never has more points than aText has units.
  std::vector<char32_t> points;
  for (size_t i = 0; i < aText.size(); ++i) {
    const char16_t unit = aText[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < aText.size() && aText[i + 1] >= 0xDC00 && aText[i + 1] <= 0xDFFF) {
      points.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (aText[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      points.push_back(0xFFFD);
    } else {
      points.push_back(unit);
    }
  }
  return points;
}

// Coverage of the glyph's pixel (aX, aY) from its top-left, 0..255.
uint8_t Coverage(const FT_Bitmap& aBitmap, uint32_t aX, uint32_t aY) {
  // A negative pitch means rows are stored bottom-up, so row aY from the top lies at rows - 1 -
  // aY. Mono bitmaps hold one bit per pixel, high bit first: aX = 10 reads byte 1 with mask 0x80
  // >> 2 = 0x20, and a set bit counts as full coverage.
  const int64_t pitch = aBitmap.pitch;
  const int64_t row = pitch >= 0 ? static_cast<int64_t>(aY) * pitch
                                 : static_cast<int64_t>(aBitmap.rows - 1 - aY) * -pitch;
  const uint8_t* line = aBitmap.buffer + row;
  if (aBitmap.pixel_mode == FT_PIXEL_MODE_MONO) return (line[aX / 8] & (0x80 >> (aX % 8))) != 0 ? 255 : 0;
  return line[aX];
}

bool EncodePng(const std::vector<uint8_t>& aPixels, uint32_t aWidth, uint32_t aHeight, std::string& aPng,
               std::string& aError) {
  // libpng's simplified API is called twice: first with a null buffer to learn the size, then into
  // a string of that size, which is trimmed to the bytes actually written.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = aWidth;
  image.height = aHeight;
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, aPixels.data(), 0, nullptr) == 0) {
    aError = std::string("the picture cannot be encoded: ") + image.message;
    png_image_free(&image);
    return false;
  }
  aPng.assign(size, '\0');
  if (png_image_write_to_memory(&image, aPng.data(), &size, 0, aPixels.data(), 0, nullptr) == 0) {
    aError = std::string("the picture cannot be encoded: ") + image.message;
    png_image_free(&image);
    return false;
  }
  aPng.resize(size);
  return true;
}

// These convert 26.6 fixed point to whole pixels: Ceil26(65) = (65 + 63) >> 6 = 2, and
// Floor26(-65) = -2, which rounds toward minus infinity. That is why the descender below is
// negated after flooring.
int64_t Ceil26(FT_Pos aValue) { return (static_cast<int64_t>(aValue) + 63) >> 6; }
int64_t Floor26(FT_Pos aValue) { return static_cast<int64_t>(aValue) >> 6; }

}  // namespace

// aFacts is reset only after the face opens, so a refused file leaves the caller's facts
// untouched. Font_Revision is 16.16, so 0x00010000 prints as "1.000". An OS/2 table that FreeType
// reports with version 0xFFFF counts as absent.
bool ReadFacts(const std::string& aBytes, TFacts& aFacts, std::string& aError) {
  TFace face(aBytes, aError);
  if (face.Get() == nullptr) return false;
  aFacts = TFacts();
  if (face->family_name != nullptr) aFacts.family = face->family_name;
  if (face->style_name != nullptr) aFacts.style = face->style_name;
  aFacts.glyphs = face->num_glyphs > 0 ? static_cast<uint32_t>(face->num_glyphs) : 0;
  if (const char* format = FT_Get_Font_Format(face.Get()); format != nullptr) aFacts.format = format;
  if (const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face.Get(), FT_SFNT_HEAD)); head != nullptr) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(head->Font_Revision) / 65536.0);
    aFacts.version = text;
  }
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face.Get(), FT_SFNT_OS2));
      os2 != nullptr && os2->version != 0xFFFF) {
    aFacts.hasEmbedding = true;
    aFacts.embedding = os2->fsType;
  }
  return true;
}

// There are two passes over the same points. The first loads each glyph unrendered to sum advances
// for the line width. The second renders and places each glyph. A character whose glyph fails to
// load is skipped in both passes, so measuring and drawing agree. No kerning is applied.
bool Render(const std::string& aBytes, const std::u16string& aText, uint32_t aPixelSize, uint32_t aWidth,
            uint32_t aHeight, TPicture& aPicture, std::string& aError) {
  if (!CheckDrawRequest(aText, aPixelSize, aWidth, aHeight, aError)) return false;
  TFace face(aBytes, aError);
  if (face.Get() == nullptr) return false;
  if (const FT_Error error = FT_Set_Pixel_Sizes(face.Get(), 0, aPixelSize); error != 0) {
    aError = "the font has no size " + std::to_string(aPixelSize) + " (FreeType error " + std::to_string(error) + ")";
    return false;
  }
  // The line's extent from the size's metrics; a damaged font may claim
  // anything, so each value is kept within what a picture may be.
  const FT_Size_Metrics& metrics = face->size->metrics;
  const int64_t ascender = std::clamp<int64_t>(Ceil26(metrics.ascender), 0, kMaxSide);
  const int64_t descender = std::clamp<int64_t>(-Floor26(metrics.descender), 0, kMaxSide);
  const std::vector<char32_t> points = CodePoints(aText);
  int64_t advance = 0;  // 26.6
  for (const char32_t point : points) {
    if (FT_Load_Char(face.Get(), point, FT_LOAD_DEFAULT) != 0) continue;
    // Each advance and the running total are capped at kMaxSide pixels (in 26.6), so a font
    // claiming huge advances cannot overflow the sum.
    advance += std::clamp<int64_t>(face->glyph->advance.x, 0, int64_t{kMaxSide} << 6);
    advance = std::min<int64_t>(advance, int64_t{kMaxSide} << 6);
  }
  const int64_t lineWidth = (advance + 63) >> 6;
  const int64_t lineHeight = ascender + descender;
  // A side of 0 takes the measured line, at least 1 pixel and at most kMaxSide. A nonzero side is
  // used as given, because CheckDrawRequest has already bounded it.
  const uint32_t width = aWidth != 0 ? aWidth : static_cast<uint32_t>(std::clamp<int64_t>(lineWidth, 1, kMaxSide));
  const uint32_t height = aHeight != 0 ? aHeight : static_cast<uint32_t>(std::clamp<int64_t>(lineHeight, 1, kMaxSide));
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, kBackground);

  // The line is centred when the picture is wider: width 100 and lineWidth 40 start the pen at 30
  // px, stored as 30 << 6. When the picture is narrower the pen starts at 0, so the line is cut on
  // the right. The baseline is centred vertically the same way, then moved down by the ascender.
  int64_t penX = int64_t{std::max<int64_t>(0, (int64_t{width} - lineWidth) / 2)} << 6;
  const int64_t baseline = std::max<int64_t>(0, (int64_t{height} - lineHeight) / 2) + ascender;
  for (const char32_t point : points) {
    if (FT_Load_Char(face.Get(), point, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.buffer != nullptr &&
        (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.pixel_mode == FT_PIXEL_MODE_MONO)) {
      const int64_t left = (penX >> 6) + slot->bitmap_left;
      const int64_t top = baseline - slot->bitmap_top;
      for (uint32_t y = 0; y < bitmap.rows; ++y) {
        const int64_t py = top + y;
        // Glyph pixels outside the picture are skipped one by one, so bitmap_left and bitmap_top
        // from a damaged font cannot write out of bounds.
        if (py < 0 || py >= height) continue;
        for (uint32_t x = 0; x < bitmap.width; ++x) {
          const int64_t px = left + x;
          if (px < 0 || px >= width) continue;
          uint8_t& pixel = pixels[static_cast<size_t>(py) * width + static_cast<size_t>(px)];
          // Ink keeps the darker of the pixel and 255 - coverage, so overlapping glyphs never
          // lighten each other. Full coverage gives 0, black.
          pixel = static_cast<uint8_t>(std::min<int>(pixel, 255 - Coverage(bitmap, x, y)));
        }
      }
    }
    penX += std::clamp<int64_t>(slot->advance.x, 0, int64_t{kMaxSide} << 6);
    // Once the pen has passed the right edge, no later glyph can start inside the picture.
    if ((penX >> 6) >= width) break;
  }
  aPicture.width = width;
  aPicture.height = height;
  return EncodePng(pixels, width, height, aPicture.png, aError);
}

}  // namespace zvfmsd::fontfile
