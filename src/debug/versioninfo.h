// The library's product name and FileVersion, as its version resource gives
// them (a build without a resource uses the names the build defines).
#pragma once

#include <string>

namespace versioninfo {

struct TVersionStrings {
  std::string productName;
  std::string fileVersion;
};

TVersionStrings LibraryVersion();

}  // namespace versioninfo
