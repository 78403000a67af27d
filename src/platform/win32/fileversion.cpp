/*
 * Reads a file's version resource into a FileVersionInfo: the numeric file and product versions
 * from the fixed block, then seven text fields from the string table of the first listed
 * translation. A failure before the fixed block is read leaves the result as default-constructed,
 * without present set. A missing text field only leaves that one string empty.
 */
#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/fileversion.h"
#include "platform/platform.h"

namespace platform {

namespace {

// The text value aName of the translation block aBlock ("040904B0"), or empty.
std::u16string StringValue(const std::vector<uint8_t>& aData, const std::u16string& aBlock, const char16_t* aName) {
  // The query path names one string table, e.g. \StringFileInfo\040904B0\ProductName; a block or
  // name absent from the resource makes the query fail and the result empty.
  const std::u16string path = u"\\StringFileInfo\\" + aBlock + u"\\" + aName;
  void* value = nullptr;
  UINT length = 0;  // in characters, the terminator included
  if (!VerQueryValueW(aData.data(), reinterpret_cast<LPCWSTR>(path.c_str()), &value, &length) || value == nullptr ||
      length == 0) {
    return {};
  }
  // Building from the reported length keeps the counted terminator; the loop below strips it and
  // any further trailing zeros.
  std::u16string text(static_cast<const char16_t*>(value), length);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

// Spreads the two 32-bit halves of a fixed-info version into four 16-bit parts, highest first: MS
// 0x00010002 and LS 0x00030004 give {1, 2, 3, 4}.
void Split(DWORD aHigh, DWORD aLow, uint16_t (&aOut)[4]) {
  aOut[0] = HIWORD(aHigh);
  aOut[1] = LOWORD(aHigh);
  aOut[2] = HIWORD(aLow);
  aOut[3] = LOWORD(aLow);
}

}  // namespace

FileVersionInfo FileVersionRead(const std::string& aPath) {
  FileVersionInfo info;
  const std::u16string path = Utf8ToUtf16(aPath);
  const LPCWSTR wide = reinterpret_cast<LPCWSTR>(path.c_str());
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide, &ignored);
  if (size == 0 || size > (1u << 20)) return info;  // no resource, or not one we would write
  std::vector<uint8_t> data(size);
  if (!GetFileVersionInfoW(wide, 0, size, data.data())) return info;

  void* value = nullptr;
  UINT length = 0;
  // The root query yields the VS_FIXEDFILEINFO; a block shorter than that structure is not read.
  if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return info;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  Split(fixed->dwFileVersionMS, fixed->dwFileVersionLS, info.fileVersion);
  Split(fixed->dwProductVersionMS, fixed->dwProductVersionLS, info.productVersion);
  info.present = true;

  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation chosen{0x0409, 0x04B0};  // US English, UTF-16: what a resource without the block usually has
  // Only the first language and code page pair of the list is used, and only when the list holds
  // at least one whole pair.
  if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= sizeof(Translation)) {
    chosen = *static_cast<const Translation*>(value);
  }
  char block[9];
  // Eight hex digits plus the terminator fill the nine bytes: language 0x0409 and code page 0x04B0
  // print as 040904B0.
  std::snprintf(block, sizeof block, "%04X%04X", chosen.language, chosen.codePage);
  const std::u16string name = Utf8ToUtf16(block);
  info.fileVersionText = StringValue(data, name, u"FileVersion");
  info.productVersionText = StringValue(data, name, u"ProductVersion");
  info.productName = StringValue(data, name, u"ProductName");
  info.fileDescription = StringValue(data, name, u"FileDescription");
  info.originalFilename = StringValue(data, name, u"OriginalFilename");
  info.companyName = StringValue(data, name, u"CompanyName");
  info.legalCopyright = StringValue(data, name, u"LegalCopyright");
  return info;
}

}  // namespace platform
