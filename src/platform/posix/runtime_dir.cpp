// The runtime directory that holds our pipes, service files and lock files.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix/objects.h"

namespace platform::posix {

namespace {

// mkdir -p with mode 0700 for every directory we create.
void MakeDirectories(const std::string& aPath) {
  for (size_t pos = 1; pos <= aPath.size(); ++pos) {
    if (pos == aPath.size() || aPath[pos] == '/') {
      const std::string part = aPath.substr(0, pos);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
  }
}

}  // namespace

std::string RuntimeDirectory() {
  // Read each time: tests point different runs at different directories.
  std::string dir;
  if (const char* own = std::getenv("ZVFMS_RUNTIME_DIR"); own != nullptr && *own != '\0') {
    dir = own;
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
    dir = std::string(xdg) + "/zvfms";
  } else {
    dir = "/tmp/zvfms-" + std::to_string(getuid());
  }
  MakeDirectories(dir);
  return dir;
}

bool IsPrivateDirectory(const std::string& aPath, unsigned aForbiddenBits) {
  struct stat info {};
  if (lstat(aPath.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & aForbiddenBits) == 0;
}

Result<std::string> RuntimeSubdirectory(const char* aName) {
  const std::string runtime = RuntimeDirectory();
  const std::string dir = runtime + "/" + aName;
  MakeDirectories(dir);
  if (!IsPrivateDirectory(runtime, S_IWGRP | S_IWOTH) || !IsPrivateDirectory(dir, 077)) {
    return Result<std::string>::Failed(kErrorAccessDenied);
  }
  return {dir};
}

}  // namespace platform::posix
