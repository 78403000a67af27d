// Folder listings: every entry once with its details, across many reads of
// a large folder, early stops, and folders that cannot be listed.
#include "platform/filesystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/helper_program.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

class FolderListing : public testing::Test {
 protected:
  void SetUp() override {
    fRoot = fs::temp_directory_path() / testsupport::UniqueName("zvf-list");
    fs::create_directories(fRoot);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(fRoot, ignored);
  }
  void File(const fs::path& aRelative, size_t aSize) {
    std::ofstream out(fRoot / aRelative, std::ios::binary);
    out << std::string(aSize, 'x');
  }
  // The folder as the service names it: UTF-16, ending with a separator.
  std::u16string Request(const fs::path& aRelative = {}) const {
    return (aRelative.empty() ? fRoot : fRoot / aRelative).u16string() + u"\\";
  }
  std::map<std::u16string, platform::DirectoryEntry> ListAll(const std::u16string& aFolder, uint32_t& aError) {
    std::map<std::u16string, platform::DirectoryEntry> seen;
    aError = platform::DirectoryList(aFolder, [&](const platform::DirectoryEntry& aEntry) {
      EXPECT_TRUE(seen.emplace(aEntry.name, aEntry).second) << "listed twice";
      return true;
    });
    return seen;
  }

  fs::path fRoot;
};

// More names than one read of the folder returns: long names make a
// thousand entries several times the listing's buffer.
TEST_F(FolderListing, ListsEveryEntryOnceWithItsDetails) {
  const std::string padding(80, 'p');
  for (int i = 0; i < 1000; ++i) File(padding + std::to_string(i) + ".ttf", static_cast<size_t>(i % 7));
  File(u8"caf\u00e9.otf", 12);
  File(".hidden.ttf", 3);
  fs::create_directories(fRoot / "sub");
  uint32_t error = 1;
  const auto seen = ListAll(Request(), error);
  EXPECT_EQ(platform::kErrorSuccess, error);
  ASSERT_EQ(1003u, seen.size());
  for (int i = 0; i < 1000; ++i) {
    const std::string name = padding + std::to_string(i) + ".ttf";
    const auto it = seen.find(std::u16string(name.begin(), name.end()));
    ASSERT_NE(it, seen.end()) << name;
    EXPECT_EQ(static_cast<uint64_t>(i % 7), it->second.size);
    EXPECT_FALSE(it->second.directory);
    EXPECT_FALSE(it->second.hidden);
    EXPECT_GT(it->second.modified, platform::kUnixEpochAsFileTime);
    EXPECT_GT(it->second.created, platform::kUnixEpochAsFileTime);
  }
  ASSERT_EQ(1u, seen.count(u"caf\u00e9.otf"));
  EXPECT_EQ(12u, seen.at(u"caf\u00e9.otf").size);
  ASSERT_EQ(1u, seen.count(u".hidden.ttf"));
  EXPECT_TRUE(seen.at(u".hidden.ttf").hidden);
  ASSERT_EQ(1u, seen.count(u"sub"));
  const platform::DirectoryEntry& sub = seen.at(u"sub");
  EXPECT_TRUE(sub.directory);
  EXPECT_EQ(0u, sub.size);
  EXPECT_EQ(0u, seen.count(u".") + seen.count(u".."));
  const platform::Result<platform::FolderIdentity> identity = platform::FolderIdentityOf(Request("sub"));
  ASSERT_TRUE(identity.Ok());
#ifndef _WIN32
  // POSIX listings tell a folder's identity from their own stat (Windows asks separately).
  EXPECT_TRUE(sub.identity.known);
  EXPECT_EQ(identity.value, sub.identity);
#endif
}

TEST_F(FolderListing, StopsAtTheFirstEntryItsVisitorRefuses) {
  for (int i = 0; i < 600; ++i) File(std::string(60, 'n') + std::to_string(i), 0);
  for (const int stopAfter : {1, 2, 599}) {
    int visits = 0;
    const uint32_t error = platform::DirectoryList(Request(), [&](const platform::DirectoryEntry&) {
      return ++visits < stopAfter;
    });
    EXPECT_EQ(platform::kErrorSuccess, error);
    EXPECT_EQ(stopAfter, visits);
  }
}

TEST_F(FolderListing, AFolderThatCannotBeListedGivesItsErrorAndNoEntries) {
  File("plain.ttf", 1);
  struct Case {
    std::u16string folder;
    uint32_t error;
  };
#ifdef _WIN32
  const Case cases[] = {{Request("missing"), platform::kErrorPathNotFound}};
#else
  const Case cases[] = {
      {Request("missing"), platform::kErrorFileNotFound},
      {Request("plain.ttf"), platform::kErrorPathNotFound},  // a file is no folder
  };
#endif
  for (const Case& c : cases) {
    uint32_t error = 0;
    const auto seen = ListAll(c.folder, error);
    EXPECT_EQ(c.error, error);
    EXPECT_TRUE(seen.empty());
  }
  uint32_t error = 1;
  EXPECT_TRUE(ListAll(Request(), error).size() == 1 && error == platform::kErrorSuccess);
}

// A depth-first walk through one trail lists what listings by path list,
// whichever way it goes up and down the tree, and a folder two levels below
// the last one is found by its path.
TEST_F(FolderListing, AWalkThroughATrailListsWhatPathsList) {
  for (const char* file : {"a/1.ttf", "a/b/2.ttf", "a/b/c/3.ttf", "a/d/4.ttf", "x/5.ttf", "x/y/z/6.ttf", "7.ttf"}) {
    fs::create_directories((fRoot / file).parent_path());
    File(file, 1);
  }
  platform::FolderTrail trail;
  for (const char* folder : {"", "a", "a/b", "a/b/c", "a/d", "x", "x/y/z", "x/y", "a/b/c", ""}) {
    uint32_t error = 1;
    const auto byPath = ListAll(Request(folder), error);
    ASSERT_EQ(platform::kErrorSuccess, error) << folder;
    std::map<std::u16string, uint64_t> throughTrail;
    error = platform::DirectoryList(Request(folder), [&](const platform::DirectoryEntry& aEntry) {
      throughTrail[aEntry.name] = aEntry.size;
      return true;
    }, &trail);
    EXPECT_EQ(platform::kErrorSuccess, error) << folder;
    std::map<std::u16string, uint64_t> expected;
    for (const auto& [name, entry] : byPath) expected[name] = entry.size;
    EXPECT_EQ(expected, throughTrail) << folder;
  }
  uint32_t error = 0;
  ListAll(Request("missing"), error);
  EXPECT_NE(platform::kErrorSuccess, error);
  EXPECT_EQ(error, platform::DirectoryList(Request("a/missing"), [](const platform::DirectoryEntry&) { return true; },
                                           &trail));
}

#ifndef _WIN32
// The trail holds the folders open: a sub-folder is opened at its parent, not
// by its path, so it is found even after the parent was renamed meanwhile.
TEST_F(FolderListing, ASubFolderIsOpenedAtItsParentOnTheTrail) {
  fs::create_directories(fRoot / "a" / "b");
  File("a/b/f.ttf", 9);
  platform::FolderTrail trail;
  const auto visitNothing = [](const platform::DirectoryEntry&) { return true; };
  ASSERT_EQ(platform::kErrorSuccess, platform::DirectoryList(Request(), visitNothing, &trail));
  ASSERT_EQ(platform::kErrorSuccess, platform::DirectoryList(Request("a"), visitNothing, &trail));
  fs::rename(fRoot / "a", fRoot / "renamed");
  uint32_t error = 1;
  EXPECT_TRUE(ListAll(Request("a/b"), error).empty());
  EXPECT_NE(platform::kErrorSuccess, error);  // by path: gone
  std::vector<std::u16string> names;
  error = platform::DirectoryList(Request("a/b"), [&](const platform::DirectoryEntry& aEntry) {
    names.push_back(aEntry.name);
    return true;
  }, &trail);
  EXPECT_EQ(platform::kErrorSuccess, error);
  EXPECT_EQ(std::vector<std::u16string>{u"f.ttf"}, names);
  trail.Clear();  // and then by path again
  EXPECT_NE(platform::kErrorSuccess, platform::DirectoryList(Request("a/b"), visitNothing, &trail));
}

// Out of descriptors, the trail lets go of its own and the folder is opened
// by its path: holding folders open never makes a listing fail.
TEST_F(FolderListing, ATrailGivesUpItsFoldersWhenDescriptorsRunOut) {
  fs::create_directories(fRoot / "a" / "b");
  File("a/b/f.ttf", 9);
  platform::FolderTrail trail;
  const auto visitNothing = [](const platform::DirectoryEntry&) { return true; };
  ASSERT_EQ(platform::kErrorSuccess, platform::DirectoryList(Request(), visitNothing, &trail));
  ASSERT_EQ(platform::kErrorSuccess, platform::DirectoryList(Request("a"), visitNothing, &trail));
  // No descriptor beyond the lowest free one may be opened now.
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &tight));
  std::vector<std::u16string> names;
  const uint32_t error = platform::DirectoryList(Request("a/b"), [&](const platform::DirectoryEntry& aEntry) {
    names.push_back(aEntry.name);
    return true;
  }, &trail);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  EXPECT_EQ(platform::kErrorSuccess, error);
  EXPECT_EQ(std::vector<std::u16string>{u"f.ttf"}, names);
}
#endif

}  // namespace
