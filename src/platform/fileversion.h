// The version resource of a module file (VERSIONINFO on Windows): its fixed
// file and product versions and the usual strings. POSIX files carry none.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct FileVersionInfo {
  bool present = false;               // the file has a readable version resource
  uint16_t fileVersion[4] = {};       // major, minor, release, build (the fixed part)
  uint16_t productVersion[4] = {};
  // The strings of the resource's first translation; empty when absent.
  std::u16string fileVersionText;     // "FileVersion"
  std::u16string productVersionText;  // "ProductVersion"
  std::u16string productName;         // "ProductName"
  std::u16string fileDescription;     // "FileDescription"
  std::u16string originalFilename;    // "OriginalFilename"
  std::u16string companyName;         // "CompanyName"
  std::u16string legalCopyright;      // "LegalCopyright"
};

// Reads the version resource of the file at aPath (UTF-8). POSIX: never present.
FileVersionInfo FileVersionRead(const std::string& aPath);

}  // namespace platform
