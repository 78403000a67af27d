// A file whose contents a save cannot replace, made without special rights:
// on POSIX its name is so long that no temporary name fits beside it; on
// Windows it is read-only (a rename over it is refused). Either way a save
// that fails must leave it as it was.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testsupport {

inline std::filesystem::path MakeUnreplaceableFile(const std::filesystem::path& aDir, const std::string& aContent) {
#ifdef _WIN32
  const std::filesystem::path path = aDir / "readonly.ttf";
  std::ofstream(path, std::ios::binary) << aContent;
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
#else
  const std::filesystem::path path = aDir / (std::string(240, 'l') + ".ttf");
  std::ofstream(path, std::ios::binary) << aContent;
#endif
  return path;
}

// Removes aDir with everything in it, read-only files included.
inline void RemoveTree(const std::filesystem::path& aDir) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(aDir, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(aDir, ignored);
}

}  // namespace testsupport
