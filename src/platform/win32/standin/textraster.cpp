/*
 * Draws one line of text, in a font given only as file bytes, into a grey picture with GDI.
 * DrawTextLine checks the request, registers the bytes as a private memory font (TMemoryFont),
 * makes a memory DC with a font of the requested family selected (TMemoryDC), and confirms GDI
 * really picked that family. It then measures the text, makes a white 32-bit picture of the given
 * or measured size, draws the line in black, antialiased and centred, and averages each pixel's
 * colour channels into one grey value. Each early return leaves cleanup to the two classes'
 * destructors.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/textraster.h"

namespace platform {

namespace {

// Each GDI object of one call, released in reverse order of taking.
class TMemoryFont {
 public:
  // A handle with no font added counts as failure: it is released at once so Added reports false.
  explicit TMemoryFont(const std::string& aBytes) {
    DWORD fonts = 0;
    // GDI copies the bytes; it does not write to them.
    fHandle = AddFontMemResourceEx(const_cast<char*>(aBytes.data()), static_cast<DWORD>(aBytes.size()), nullptr,
                                   &fonts);
    if (fonts == 0 && fHandle != nullptr) {
      RemoveFontMemResourceEx(fHandle);
      fHandle = nullptr;
    }
  }
  ~TMemoryFont() {
    if (fHandle != nullptr) RemoveFontMemResourceEx(fHandle);
  }
  TMemoryFont(const TMemoryFont&) = delete;
  TMemoryFont& operator=(const TMemoryFont&) = delete;
  bool Added() const { return fHandle != nullptr; }

 private:
  HANDLE fHandle = nullptr;
};

class TMemoryDC {
 public:
  // A DC compatible with the screen; it may be null, which the caller checks through Get.
  TMemoryDC() : fDC(CreateCompatibleDC(nullptr)) {}
  // The original selections are put back first, since GDI cannot delete an object still selected
  // into a DC.
  ~TMemoryDC() {
    if (fOldBitmap != nullptr) SelectObject(fDC, fOldBitmap);
    if (fOldFont != nullptr) SelectObject(fDC, fOldFont);
    if (fBitmap != nullptr) DeleteObject(fBitmap);
    if (fFont != nullptr) DeleteObject(fFont);
    if (fDC != nullptr) DeleteDC(fDC);
  }
  TMemoryDC(const TMemoryDC&) = delete;
  TMemoryDC& operator=(const TMemoryDC&) = delete;
  HDC Get() const { return fDC; }

  // If selection fails the new font stays owned here and the destructor deletes it.
  bool SelectFont(const LOGFONTW& aFont) {
    fFont = CreateFontIndirectW(&aFont);
    if (fFont == nullptr) return false;
    fOldFont = static_cast<HFONT>(SelectObject(fDC, fFont));
    return fOldFont != nullptr;
  }

  // A top-down 32-bit DIB of aWidth x aHeight, white, selected; its pixels.
  uint8_t* SelectWhiteBitmap(uint32_t aWidth, uint32_t aHeight) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(aWidth);
    // A negative height makes the bitmap top-down, so row 0 is the top row.
    info.bmiHeader.biHeight = -static_cast<LONG>(aHeight);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    fBitmap = CreateDIBSection(fDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (fBitmap == nullptr || bits == nullptr) return nullptr;
    fOldBitmap = static_cast<HBITMAP>(SelectObject(fDC, fBitmap));
    if (fOldBitmap == nullptr) return nullptr;
    // 32-bit rows need no padding, so width * height * 4 bytes cover the picture; 0xFF makes every
    // channel white.
    std::memset(bits, 0xFF, size_t{aWidth} * aHeight * 4);
    return static_cast<uint8_t*>(bits);
  }

 private:
  HDC fDC = nullptr;
  HFONT fFont = nullptr;
  HFONT fOldFont = nullptr;
  HBITMAP fBitmap = nullptr;
  HBITMAP fOldBitmap = nullptr;
};

// Keeps a metric in 0..aMax.
int64_t Clamp(int64_t aValue, int64_t aMax) { return std::clamp<int64_t>(aValue, 0, aMax); }

}  // namespace

bool DrawTextLine(const TextLineRequest& aRequest, GreyPicture& aPicture, std::string& aError) {
  // AddFontMemResourceEx takes the size as a DWORD, so larger inputs are refused.
  if (aRequest.fontBytes == nullptr || aRequest.fontBytes->empty() ||
      aRequest.fontBytes->size() > static_cast<size_t>(MAXDWORD)) {
    aError = "the font file is empty";
    return false;
  }
  // The family and its terminator must fit lfFaceName; the zeroed LOGFONTW supplies the terminator
  // after the copy.
  if (aRequest.family.empty() || aRequest.family.size() >= LF_FACESIZE) {
    aError = "the font's family name cannot select it";
    return false;
  }
  const TMemoryFont font(*aRequest.fontBytes);
  if (!font.Added()) {
    aError = "the font file is damaged or not a font (the system refuses it)";
    return false;
  }
  TMemoryDC dc;
  LOGFONTW request{};
  request.lfHeight = -static_cast<LONG>(aRequest.pixelSize);  // em height, not cell height
  // Clamped so the weight is always an explicit 1..1000, never 0, which GDI reads as "any weight".
  request.lfWeight = std::clamp<LONG>(aRequest.weight, 1, 1000);
  request.lfItalic = aRequest.italic ? TRUE : FALSE;
  request.lfCharSet = DEFAULT_CHARSET;
  request.lfOutPrecision = OUT_OUTLINE_PRECIS;
  request.lfQuality = ANTIALIASED_QUALITY;
  std::memcpy(request.lfFaceName, aRequest.family.data(), aRequest.family.size() * sizeof(WCHAR));
  if (dc.Get() == nullptr || !dc.SelectFont(request)) {
    aError = "the system cannot make a drawing context for the font";
    return false;
  }
  // GDI quietly falls back to another font for a name it does not know: a
  // picture of that font would be a wrong answer, not a preview.
  WCHAR selected[LF_FACESIZE] = {};
  const int selectedLength = GetTextFaceW(dc.Get(), LF_FACESIZE, selected);
  // Compared without regard to case.
  if (selectedLength <= 0 ||
      lstrcmpiW(selected, reinterpret_cast<LPCWSTR>(aRequest.family.c_str())) != 0) {
    aError = "the system draws another font in place of this one";
    return false;
  }
  TEXTMETRICW metrics{};
  SIZE extent{};
  const auto* text = reinterpret_cast<LPCWSTR>(aRequest.text.c_str());
  const int length = static_cast<int>(aRequest.text.size());
  if (!GetTextMetricsW(dc.Get(), &metrics) || !GetTextExtentPoint32W(dc.Get(), text, length, &extent)) {
    aError = "the system cannot measure the text in this font";
    return false;
  }
  // A damaged font may claim any metric: each is kept within a picture.
  const int64_t maxSide = aRequest.maxSide;
  const int64_t ascent = Clamp(metrics.tmAscent, maxSide);
  // Ascent and descent are clamped each on its own, so the sum can reach 2 * maxSide until clamped
  // below.
  const int64_t lineHeight = ascent + Clamp(metrics.tmDescent, maxSide);
  const int64_t lineWidth = Clamp(extent.cx, maxSide);
  // A requested size is used as given; otherwise the measured one, at least 1 so an empty line
  // still makes a 1-pixel-wide picture.
  const uint32_t width =
      aRequest.width != 0 ? aRequest.width : static_cast<uint32_t>(std::clamp<int64_t>(lineWidth, 1, maxSide));
  const uint32_t height =
      aRequest.height != 0 ? aRequest.height : static_cast<uint32_t>(std::clamp<int64_t>(lineHeight, 1, maxSide));
  uint8_t* const bits = dc.SelectWhiteBitmap(width, height);
  if (bits == nullptr) {
    aError = "the system cannot make a picture of this size";
    return false;
  }
  const int64_t left = std::max<int64_t>(0, (int64_t{width} - lineWidth) / 2);
  // Height 50, line height 30 and ascent 24 give baseline (20 / 2) + 24 = 34.
  const int64_t baseline = std::max<int64_t>(0, (int64_t{height} - lineHeight) / 2) + ascent;
  SetBkMode(dc.Get(), TRANSPARENT);
  SetTextColor(dc.Get(), RGB(0, 0, 0));
  SetTextAlign(dc.Get(), TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
  // Empty text draws nothing and leaves the picture white.
  if (length > 0 && !TextOutW(dc.Get(), static_cast<int>(left), static_cast<int>(baseline), text, length)) {
    aError = "the system cannot draw the text in this font";
    return false;
  }
  // GDI may batch drawing; the flush makes the pixels final before they are read directly.
  GdiFlush();
  aPicture.width = width;
  aPicture.height = height;
  aPicture.grey.resize(size_t{width} * height);
  for (size_t i = 0; i < aPicture.grey.size(); ++i) {
    const uint8_t* pixel = bits + i * 4;  // blue, green, red, unused
    // Black text gives 0, the white background 255, antialiased edges values between.
    aPicture.grey[i] = static_cast<uint8_t>((pixel[0] + pixel[1] + pixel[2]) / 3);
  }
  return true;
}

}  // namespace platform
