#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/platform.h"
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

}  // namespace
