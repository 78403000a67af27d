/*
 * Lists the font files installed for the machine and for the current user by reading the Fonts
 * registry values under HKEY_LOCAL_MACHINE and then HKEY_CURRENT_USER. ReadKey turns each TrueType
 * or OpenType value into a full name through FontName and CutFontName, and its data into a path,
 * expanding environment variables and putting bare file names under the fonts folder. Entries from
 * both roots are appended to one list in that order, with no merging of duplicates.
 */
#include <windows.h>

#include <vector>

#include "platform/filesystem.h"
#include "platform/fonts.h"
#include "platform/installedfonts.h"

namespace platform {

namespace {

// The same subkey is opened under each root.
constexpr wchar_t kFontsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// "NAME (TrueType)" or "NAME (OpenType)": NAME; anything else (bitmap and
// vector fonts, which GDI's TrueType enumeration does not list): empty.
std::u16string FontName(const std::u16string& aValueName) {
  // "Arial (TrueType)" gives "Arial", "Cambria & Cambria Math (TrueType)" gives "Cambria"; the
  // size test keeps a bare suffix from yielding an empty name.
  for (const std::u16string suffix : {u" (TrueType)", u" (OpenType)"}) {
    if (aValueName.size() > suffix.size() &&
        aValueName.compare(aValueName.size() - suffix.size(), suffix.size(), suffix) == 0) {
      std::u16string name = aValueName.substr(0, aValueName.size() - suffix.size());
      const size_t more = name.find(u" & ");
      if (more != std::u16string::npos) name.resize(more);  // a collection: its first font
      return name;
    }
  }
  return {};
}

std::u16string Expanded(const std::u16string& aText) {
  const auto* text = reinterpret_cast<LPCWSTR>(aText.c_str());
  // The first call returns the size needed including the terminator, which the second call must
  // match; size - 1 drops that terminator, and any failure gives empty.
  const DWORD size = ExpandEnvironmentStringsW(text, nullptr, 0);
  if (size == 0) return {};
  std::vector<wchar_t> expanded(size);
  if (ExpandEnvironmentStringsW(text, expanded.data(), size) != size) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(expanded.data()), size - 1);
}

void ReadKey(HKEY aRoot, const std::u16string& aFontsFolder, std::vector<InstalledFontFile>& aFiles) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(aRoot, kFontsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD longestName = 0, longestData = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName, &longestData,
                       nullptr, nullptr) == ERROR_SUCCESS) {
    // The longest sizes exclude the terminator, so one more character is allowed for it.
    std::vector<wchar_t> name(size_t{longestName} + 1);
    std::vector<BYTE> data(size_t{longestData} + sizeof(wchar_t));
    for (DWORD index = 0;; ++index) {
      DWORD nameLength = static_cast<DWORD>(name.size());
      // The spare character at the end of data is never handed to the registry.
      DWORD dataSize = static_cast<DWORD>(data.size() - sizeof(wchar_t));
      DWORD type = 0;
      const LSTATUS status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize);
      if (status == ERROR_NO_MORE_ITEMS) break;
      // Values that fail to read (such as ones that grew since the size query) or hold no string
      // are skipped.
      if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
      const std::u16string fullName =
          CutFontName(FontName(std::u16string(reinterpret_cast<const char16_t*>(name.data()), nameLength)), kFullNameMax);
      // The data need not end in a terminator: its size says where it ends.
      std::u16string path(reinterpret_cast<const char16_t*>(data.data()), dataSize / sizeof(wchar_t));
      if (const size_t end = path.find(u'\0'); end != std::u16string::npos) path.resize(end);
      if (type == REG_EXPAND_SZ) path = Expanded(path);
      if (fullName.empty() || path.empty()) continue;
      // No separator or drive colon means a bare file name; it is joined to the fonts folder as
      // is, with no separator added, and dropped when the folder is unknown.
      if (path.find_first_of(u"\\/:") == std::u16string::npos) {
        if (aFontsFolder.empty()) continue;
        path = aFontsFolder + path;
      }
      aFiles.push_back({fullName, path});
    }
  }
  RegCloseKey(key);
}

}  // namespace

std::vector<InstalledFontFile> InstalledFontFiles() {
  std::vector<InstalledFontFile> files;
  const std::u16string fontsFolder = FontsFolderPath();
  // Machine entries come first, then the user's.
  ReadKey(HKEY_LOCAL_MACHINE, fontsFolder, files);
  ReadKey(HKEY_CURRENT_USER, fontsFolder, files);
  return files;
}

}  // namespace platform
