#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/helper_program.h"

namespace {

const std::string& Child() {
  static const std::string path = testsupport::HelperProgramPath("zvf_platform_child");
  return path;
}

TEST(PlatformProcess, ReturnsTheExitCode) {
  EXPECT_EQ(0, platform::ProcessRun(Child(), {"exit", "0"}, 60000));
  EXPECT_EQ(42, platform::ProcessRun(Child(), {"exit", "42"}, 60000));
}

TEST(PlatformProcess, ArgumentsArriveUnchanged) {
  EXPECT_EQ(0, platform::ProcessRun(Child(), {"echo", "a b", "", "q\"uote\\"}, 60000));
}

TEST(PlatformProcess, MissingProgramFailsToStart) {
  EXPECT_EQ(platform::kProcessRunFailed, platform::ProcessRun(Child() + "-missing", {}, 60000));
}

// The child holds a named mutex while it sleeps: once the run has timed out
// the mutex is free (abandoned, or never taken if the child was killed
// before it got that far); a child left running would still hold it.
TEST(PlatformProcess, ChildThatOutlivesTheTimeOutIsKilled) {
  const std::string name = testsupport::UniqueName("zvf-process-kill");
  const platform::MutexCreateResult mutex = platform::MutexCreate(platform::Utf8ToUtf16(name));
  ASSERT_NE(platform::kNoHandle, mutex.handle);
  EXPECT_EQ(platform::kProcessRunTimedOut, platform::ProcessRun(Child(), {"own-and-sleep", name, "60000"}, 500));
  const uint32_t taken = platform::MutexAcquire(mutex.handle, false);
  EXPECT_TRUE(taken == platform::kWaitAbandoned0 || taken == platform::kWaitObject0) << taken;
  if (taken != platform::kWaitTimeout) {
    EXPECT_TRUE(platform::MutexRelease(mutex.handle));
  }
  platform::HandleClose(mutex.handle);
}

TEST(PlatformProcess, ExecutablePathNamesThisProgram) {
  const std::string self = platform::CurrentExecutablePath();
  EXPECT_NE(std::string::npos, self.find("zvf_tests_platform")) << self;
}

}  // namespace
