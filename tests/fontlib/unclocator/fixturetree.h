// Generated folder trees for the UNC locator's tests: a private temporary
// folder, files of chosen sizes, removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/helper_program.h"

namespace testsupport {

class FixtureTree {
 public:
  explicit FixtureTree(const char* aTag)
      : fRoot(std::filesystem::temp_directory_path() / testsupport::UniqueName(aTag)) {
    std::filesystem::create_directories(fRoot);
  }
  ~FixtureTree() {
    std::error_code ignored;
    // Folders a test closed must be open again to be removed.
    for (const std::string& folder : fClosed) {
      std::filesystem::permissions(fRoot / folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(fRoot, ignored);
  }
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  // A file under the root ("a/b.ttf") holding aSize bytes of a pattern.
  std::filesystem::path File(const std::string& aRelative, size_t aSize = 0) {
    const std::filesystem::path path = fRoot / aRelative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string bytes(aSize, '\0');
    for (size_t i = 0; i < aSize; ++i) bytes[i] = static_cast<char>((i * 131 + aRelative.size()) & 0xFF);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A file of aSize bytes written only at its last byte: sparse where the
  // file system allows, so a file of gigabytes costs no disk.
  std::filesystem::path Sized(const std::string& aRelative, uint64_t aSize) {
    const std::filesystem::path path = fRoot / aRelative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(aSize - 1));
    out.put('\0');
    return path;
  }
  // Closes a folder to this account (it is opened again before removal).
  void Close(const std::string& aRelative) {
    fClosed.push_back(aRelative);
    std::filesystem::permissions(fRoot / aRelative, std::filesystem::perms::none);
  }
  std::filesystem::path Folder(const std::string& aRelative) {
    const std::filesystem::path path = fRoot / aRelative;
    std::filesystem::create_directories(path);
    return path;
  }
  const std::filesystem::path& Root() const { return fRoot; }
  // The root (or a folder under it, "a/b") as the service names a folder and
  // the indexer builds sub-folder paths: UTF-16, "\\"-separated below the
  // root, ending with a backslash.
  std::u16string Request(const std::string& aRelative = {}) const {
    std::u16string path = fRoot.u16string() + u"\\";
    for (const char c : aRelative) path += c == '/' ? u'\\' : static_cast<char16_t>(c);
    if (!aRelative.empty()) path += u"\\";
    return path;
  }
  static std::u16string Wire(const std::filesystem::path& aPath) { return aPath.u16string(); }

 private:
  std::filesystem::path fRoot;
  std::vector<std::string> fClosed;
};

}  // namespace testsupport
