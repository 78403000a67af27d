#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/process.h"
#include "support/helper_program.h"

namespace {

std::u16string UniqueMutexName(const char* aPrefix) {
  return platform::Utf8ToUtf16(testsupport::UniqueName(aPrefix));
}

// The same account creating an existing mutex again gets it (already exists),
// not "access denied": the descriptor grants the creating account full access.
TEST(PlatformMutex, SecondCreateBySameAccountOpensTheExistingMutex) {
  const std::u16string name = UniqueMutexName("zvf-pm-create");
  const platform::MutexCreateResult first = platform::MutexCreate(name);
  ASSERT_NE(platform::kNoHandle, first.handle);
  EXPECT_EQ(platform::kErrorSuccess, first.error);
  const platform::MutexCreateResult second = platform::MutexCreate(name);
  ASSERT_NE(platform::kNoHandle, second.handle) << second.error;
  EXPECT_EQ(platform::kErrorAlreadyExists, second.error);
  // Both handles are one mutex: the owner may take it again through either.
  EXPECT_EQ(platform::kWaitObject0, platform::MutexAcquire(first.handle, true));
  EXPECT_EQ(platform::kWaitObject0, platform::MutexAcquire(second.handle, false));
  uint32_t otherResult = 0;
  std::thread other([&] { otherResult = platform::MutexAcquire(second.handle, false); });
  other.join();
  EXPECT_EQ(platform::kWaitTimeout, otherResult);
  EXPECT_TRUE(platform::MutexRelease(second.handle));
  EXPECT_TRUE(platform::MutexRelease(first.handle));
  EXPECT_FALSE(platform::MutexRelease(first.handle));
  platform::HandleClose(second.handle);
  platform::HandleClose(first.handle);
}

TEST(PlatformMutex, OpenFindsOnlyAMutexThatIsStillOpen) {
  const std::u16string name = UniqueMutexName("zvf-pm-open");
  EXPECT_EQ(platform::kErrorFileNotFound, platform::MutexOpen(name).error);
  const platform::MutexCreateResult created = platform::MutexCreate(name);
  ASSERT_NE(platform::kNoHandle, created.handle);
  const platform::MutexCreateResult opened = platform::MutexOpen(name);
  EXPECT_NE(platform::kNoHandle, opened.handle);
  platform::HandleClose(opened.handle);
  platform::HandleClose(created.handle);
  const platform::MutexCreateResult afterClose = platform::MutexOpen(name);
  EXPECT_EQ(platform::kNoHandle, afterClose.handle);
  EXPECT_EQ(platform::kErrorFileNotFound, afterClose.error);
  // Created again after the last close, it is a first instance again.
  const platform::MutexCreateResult again = platform::MutexCreate(name);
  EXPECT_EQ(platform::kErrorSuccess, again.error);
  platform::HandleClose(again.handle);
}

TEST(PlatformMutex, ReleaseByAThreadThatDoesNotOwnItFails) {
  const platform::MutexCreateResult created = platform::MutexCreate(UniqueMutexName("zvf-pm-owner"));
  ASSERT_NE(platform::kNoHandle, created.handle);
  ASSERT_EQ(platform::kWaitObject0, platform::MutexAcquire(created.handle, true));
  bool released = true;
  std::thread other([&] { released = platform::MutexRelease(created.handle); });
  other.join();
  EXPECT_FALSE(released);
  EXPECT_TRUE(platform::MutexRelease(created.handle));
  platform::HandleClose(created.handle);
}

// A thread that ends while owning a mutex gives it up: the next owner is told
// the mutex was abandoned and owns it; after a proper release it is an
// ordinary mutex again.
TEST(PlatformMutex, AThreadEndingWhileOwningItAbandonsIt) {
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const platform::MutexCreateResult mutex = platform::MutexCreate(named ? UniqueMutexName("zvf-pm-thread") : u"");
    ASSERT_NE(platform::kNoHandle, mutex.handle);
    std::thread([&] { EXPECT_EQ(platform::kWaitObject0, platform::MutexAcquire(mutex.handle, true)); }).join();
    EXPECT_EQ(platform::kWaitAbandoned0, platform::MutexAcquire(mutex.handle, false));
    EXPECT_TRUE(platform::MutexRelease(mutex.handle));
    EXPECT_EQ(platform::kWaitObject0, platform::MutexAcquire(mutex.handle, false));
    EXPECT_TRUE(platform::MutexRelease(mutex.handle));
    platform::HandleClose(mutex.handle);
  }
}

// A process that dies owning a named mutex leaves it abandoned for the next
// owner in another process.
TEST(PlatformMutex, AProcessDyingWhileOwningItAbandonsIt) {
  const std::string name = testsupport::UniqueName("zvf-pm-process");
  const platform::MutexCreateResult mutex = platform::MutexCreate(platform::Utf8ToUtf16(name));
  ASSERT_NE(platform::kNoHandle, mutex.handle);
  ASSERT_EQ(7, platform::ProcessRun(testsupport::HelperProgramPath("zvf_platform_child"), {"die-owning", name}, 60000));
  EXPECT_EQ(platform::kWaitAbandoned0, platform::MutexAcquire(mutex.handle, false));
  EXPECT_TRUE(platform::MutexRelease(mutex.handle));
  EXPECT_EQ(platform::kWaitObject0, platform::MutexAcquire(mutex.handle, false));
  EXPECT_TRUE(platform::MutexRelease(mutex.handle));
  platform::HandleClose(mutex.handle);
}

#ifndef _WIN32
// Lock files live in <runtime>/mutex/. A directory there that is not ours
// alone (open to other accounts, or a link to somewhere else) is refused:
// whoever can write into it could fake a mutex or hold it for ever.
TEST(PlatformMutex, ALockFileDirectoryNotOursAloneIsRefused) {
  namespace fs = std::filesystem;
  const char* previous = std::getenv("ZVFMS_RUNTIME_DIR");
  const std::string previousDir = previous != nullptr ? previous : "";
  const fs::path base = fs::path(platform::CurrentExecutablePath()).parent_path() / testsupport::UniqueName("zvf-pm-dirs");
  struct TCase {
    const char* label;
    void (*prepare)(const fs::path& aRuntime);
  };
  const TCase cases[] = {
      {"mutex directory open to others",
       [](const fs::path& aRuntime) {
         fs::create_directories(aRuntime / "mutex");
         fs::permissions(aRuntime / "mutex", fs::perms::all, fs::perm_options::replace);
       }},
      {"runtime directory writable by the group",
       [](const fs::path& aRuntime) {
         fs::create_directories(aRuntime);
         fs::permissions(aRuntime, fs::perms::owner_all | fs::perms::group_write, fs::perm_options::replace);
       }},
      {"mutex directory is a link",
       [](const fs::path& aRuntime) {
         fs::create_directories(aRuntime);
         fs::create_directories(aRuntime.parent_path() / (aRuntime.filename().string() + "-elsewhere"));
         fs::create_directory_symlink(aRuntime.parent_path() / (aRuntime.filename().string() + "-elsewhere"),
                                      aRuntime / "mutex");
       }},
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path runtime = base / std::to_string(index++);
    c.prepare(runtime);
    platform::EnvironmentSet("ZVFMS_RUNTIME_DIR", runtime.string());
    const platform::MutexCreateResult created = platform::MutexCreate(u"zvf-pm-refused");
    EXPECT_EQ(platform::kNoHandle, created.handle);
    EXPECT_EQ(platform::kErrorAccessDenied, created.error);
    const platform::MutexCreateResult opened = platform::MutexOpen(u"zvf-pm-refused");
    EXPECT_EQ(platform::kNoHandle, opened.handle);
    EXPECT_EQ(platform::kErrorAccessDenied, opened.error);
    platform::HandleClose(created.handle);
    platform::HandleClose(opened.handle);
  }
  platform::EnvironmentSet("ZVFMS_RUNTIME_DIR", previousDir);
  std::error_code error;
  fs::remove_all(base, error);
}
#endif

}  // namespace
