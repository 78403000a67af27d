// Font enumeration: every font the user's session can enumerate, in the
// fields GDI's EnumFontFamiliesExW delivers. Windows asks GDI; POSIX lists
// fontconfig's fonts (FcFontList) and maps them onto the same fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// GDI's values, on both platforms.
inline constexpr uint8_t kAnsiCharSet = 0;
inline constexpr uint8_t kDefaultCharSet = 1;
inline constexpr uint8_t kSymbolCharSet = 2;
inline constexpr uint8_t kFixedPitch = 1;  // bit of pitchAndFamily
inline constexpr uint32_t kRasterFontType = 1;
inline constexpr uint32_t kDeviceFontType = 2;
inline constexpr uint32_t kTrueTypeFontType = 4;
inline constexpr uint32_t kNtmPsOpenType = 0x20000;
inline constexpr uint32_t kNtmTtOpenType = 0x40000;
inline constexpr uint32_t kNtmType1 = 0x100000;

// The longest names GDI hands out (its arrays less the terminator); both
// platforms cut longer names to these.
inline constexpr size_t kFaceNameMax = 31;
inline constexpr size_t kFullNameMax = 63;
inline constexpr size_t kStyleNameMax = 31;

// One font as enumerated under one character set.
struct EnumeratedFont {
  std::u16string faceName;   // the family it was enumerated under
  std::u16string fullName;   // elfFullName
  std::u16string styleName;  // elfStyle
  uint8_t charSet = kAnsiCharSet;
  uint8_t italic = 0;          // non-zero: italic
  uint8_t pitchAndFamily = 0;  // kFixedPitch bit: fixed pitch
  int32_t weight = 400;        // 400 normal, 700 bold
  uint32_t ntmFlags = 0;       // kNtm* bits; 0 for raster fonts
  uint32_t fontType = 0;       // kRasterFontType, kDeviceFontType or kTrueTypeFontType
};

// aText up to its first NUL, cut to at most aMax code units without leaving
// half of a surrogate pair at the end.
// The length of aText so cut (the text itself is left alone).
inline size_t CutFontNameLength(std::u16string_view aText, size_t aMax) noexcept {
  size_t length = aText.find(u'\0');
  if (length == std::u16string_view::npos) length = aText.size();
  if (length > aMax) {
    length = aMax;
    if (length > 0 && aText[length - 1] >= 0xD800 && aText[length - 1] <= 0xDBFF) --length;
  }
  return length;
}
inline void CutFontNameInPlace(std::u16string& aText, size_t aMax) {
  aText.resize(CutFontNameLength(aText, aMax));
}
inline std::u16string CutFontName(std::u16string aText, size_t aMax) {
  CutFontNameInPlace(aText, aMax);
  return aText;
}

using FontVisitor = void (*)(const EnumeratedFont& aFont, void* aContext);

// Calls aVisitor for every font of every family, in all character sets, on
// the calling thread; no lock of this layer is held during the calls, so the
// visitor may throw (the enumeration stops). Names are cut to the k*Max
// lengths above. Failures simply yield fewer fonts. aStamp is a FontSetStamp()
// the caller took just before (0: none): the enumeration then need not take
// it again to bring the platform's font list up to date.
void FontEnumerate(FontVisitor aVisitor, void* aContext, uint64_t aStamp = 0);

// A number that stays the same while what FontEnumerate delivers cannot have
// changed, got without enumerating: on Linux a few stat calls over
// fontconfig's font directories (the number FontEnumerate itself uses to
// notice added and removed fonts). 0 where the platform has no such number
// (Windows): every check must enumerate.
uint64_t FontSetStamp();

}  // namespace platform
