#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/fonts.h"

namespace platform {

namespace {

// A GDI name array: read up to its terminator but never past its end.
template <size_t N>
std::u16string FromArray(const WCHAR (&aArray)[N], size_t aMax) {
  return CutFontName(std::u16string(reinterpret_cast<const char16_t*>(aArray), wcsnlen(aArray, N)), aMax);
}

struct FamilyCollector {
  std::vector<std::u16string> names;
  bool failed = false;
};

// Nothing may unwind through GDI's frames: both callbacks catch and stop.
int CALLBACK OnFamily(const LOGFONTW* aFont, const TEXTMETRICW*, DWORD, LPARAM aParam) {
  auto& collector = *reinterpret_cast<FamilyCollector*>(aParam);
  try {
    std::u16string name = FromArray(aFont->lfFaceName, kFaceNameMax);
    if (!name.empty()) collector.names.push_back(std::move(name));
    return 1;
  } catch (...) {
    collector.failed = true;
    return 0;
  }
}

struct FontCollector {
  const std::u16string* faceName = nullptr;
  std::vector<EnumeratedFont> fonts;
  bool failed = false;
};

int CALLBACK OnFont(const LOGFONTW* aFont, const TEXTMETRICW* aMetrics, DWORD aFontType, LPARAM aParam) {
  auto& collector = *reinterpret_cast<FontCollector*>(aParam);
  try {
    const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(aFont);
    EnumeratedFont font;
    font.faceName = *collector.faceName;
    font.fullName = FromArray(full->elfFullName, kFullNameMax);
    font.styleName = FromArray(full->elfStyle, kStyleNameMax);
    font.charSet = aFont->lfCharSet;
    font.italic = aFont->lfItalic;
    font.pitchAndFamily = aFont->lfPitchAndFamily;
    font.weight = aFont->lfWeight;
    font.fontType = aFontType;
    // Raster fonts come with a plain TEXTMETRICW: no ntmFlags to read.
    if (aFontType == DEVICE_FONTTYPE || aFontType == TRUETYPE_FONTTYPE) {
      font.ntmFlags = reinterpret_cast<const NEWTEXTMETRICEXW*>(aMetrics)->ntmTm.ntmFlags;
    }
    collector.fonts.push_back(std::move(font));
    return 1;
  } catch (...) {
    collector.failed = true;
    return 0;
  }
}

}  // namespace

// GDI's list is always current: there is no stamp to reuse.
void FontEnumerate(FontVisitor aVisitor, void* aContext, uint64_t /*aStamp*/) {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  if (dc == nullptr) return;
  struct DcRelease {
    HWND window;
    HDC dc;
    ~DcRelease() { ReleaseDC(window, dc); }
  } release{desktop, dc};

  LOGFONTW request{};
  request.lfCharSet = DEFAULT_CHARSET;
  FamilyCollector families;
  EnumFontFamiliesExW(dc, &request, OnFamily, reinterpret_cast<LPARAM>(&families), 0);
  // One entry per family and character set: each family is enumerated once.
  std::sort(families.names.begin(), families.names.end());
  families.names.erase(std::unique(families.names.begin(), families.names.end()), families.names.end());

  for (const std::u16string& name : families.names) {
    LOGFONTW familyRequest{};
    familyRequest.lfCharSet = DEFAULT_CHARSET;
    std::copy(name.begin(), name.end(), familyRequest.lfFaceName);  // at most kFaceNameMax, zero-terminated
    FontCollector collector;
    collector.faceName = &name;
    EnumFontFamiliesExW(dc, &familyRequest, OnFont, reinterpret_cast<LPARAM>(&collector), 0);
    // Outside GDI's frames: the visitor may throw.
    for (const EnumeratedFont& font : collector.fonts) aVisitor(font, aContext);
  }
}

// GDI has no cheap sign of a changed font set (a font added by another
// process for its session shows only in the enumeration).
uint64_t FontSetStamp() { return 0; }

}  // namespace platform
