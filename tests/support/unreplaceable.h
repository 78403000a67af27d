// A file whose contents a save cannot replace, made without special rights:
// its name is so long (244 characters and ".ttf") that no temporary name
// fits beside it in one path component (255 at most, on Linux as on
// Windows). Read-only files are no use here: root on Linux, and wine, rename
// over them. A save that fails must leave the file as it was.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testsupport {

inline std::filesystem::path MakeUnreplaceableFile(const std::filesystem::path& aDir, const std::string& aContent) {
#ifdef _WIN32
  // The long form, so that the whole path may pass MAX_PATH.
  const std::filesystem::path path = "\\\\?\\" + (aDir / (std::string(244, 'l') + ".ttf")).string();
#else
  const std::filesystem::path path = aDir / (std::string(244, 'l') + ".ttf");
#endif
  std::ofstream(path, std::ios::binary) << aContent;
  return path;
}

// Removes aDir with everything in it.
inline void RemoveTree(const std::filesystem::path& aDir) {
  std::error_code ignored;
  std::filesystem::remove_all(aDir, ignored);
}

}  // namespace testsupport
