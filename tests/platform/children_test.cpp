// Programs started in the background, the process's environment and the
// requests to end the process (platform/process.h).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/process.h"
#include "support/helper_program.h"

namespace {

constexpr uint32_t kHangMs = 60000;

const std::string& Child() {
  static const std::string path = testsupport::HelperProgramPath("zvf_platform_child");
  return path;
}

TEST(PlatformChild, EndsWithItsExitCodeAndKeepsIt) {
  const platform::ChildStartResult started = platform::ChildStart(Child(), {"exit", "7"});
  ASSERT_NE(nullptr, started.child) << platform::ErrorText(started.error);
  EXPECT_NE(0u, platform::ChildProcessId(started.child));
  EXPECT_EQ(7, platform::ChildWait(started.child, kHangMs));
  EXPECT_EQ(7, platform::ChildWait(started.child, 0));  // asked again
  EXPECT_FALSE(platform::ChildRequestStop(started.child));  // it has ended
  platform::ChildClose(started.child);
}

TEST(PlatformChild, ArgumentsArriveUnchanged) {
  const platform::ChildStartResult started = platform::ChildStart(Child(), {"echo", "a b", "", "q\"uote\\"});
  ASSERT_NE(nullptr, started.child);
  EXPECT_EQ(0, platform::ChildWait(started.child, kHangMs));
  platform::ChildClose(started.child);
}

TEST(PlatformChild, MissingProgramDoesNotStart) {
  const platform::ChildStartResult started = platform::ChildStart(Child() + "-missing", {});
  EXPECT_EQ(nullptr, started.child);
  EXPECT_EQ(platform::kErrorFileNotFound, started.error);
}

// A child that ignores nothing ends on the stop request; one that still runs
// when it is closed is killed (else this test would wait ten minutes).
TEST(PlatformChild, StopRequestEndsItAndCloseKillsIt) {
  platform::ChildStartResult started = platform::ChildStart(Child(), {"sleep", "600000"});
  ASSERT_NE(nullptr, started.child);
  EXPECT_EQ(platform::kProcessRunTimedOut, platform::ChildWait(started.child, 0));
  ASSERT_TRUE(platform::ChildRequestStop(started.child));
  const int code = platform::ChildWait(started.child, kHangMs);
  EXPECT_NE(platform::kProcessRunTimedOut, code);
#ifndef _WIN32
  EXPECT_EQ(128 + SIGTERM, code);
#endif
  platform::ChildClose(started.child);

  started = platform::ChildStart(Child(), {"sleep", "600000"});
  ASSERT_NE(nullptr, started.child);
  platform::ChildClose(started.child);
}

TEST(PlatformEnvironment, SetIsSeenByTheProcessAndBadNamesAreRefused) {
  const std::string name = "ZVF_TEST_ENV_" + std::to_string(platform::CurrentProcessId());
  ASSERT_TRUE(platform::EnvironmentSet(name, "one two"));
  const char* value = std::getenv(name.c_str());
  ASSERT_NE(nullptr, value);
  EXPECT_STREQ("one two", value);
  EXPECT_FALSE(platform::EnvironmentSet("", "x"));
  EXPECT_FALSE(platform::EnvironmentSet("A=B", "x"));
}

#ifndef _WIN32
// SIGINT no longer ends the process: it sets the event.
TEST(PlatformTerminationRequest, SignalSetsTheEvent) {
  const platform::Handle event = platform::TerminationRequestEvent();
  ASSERT_NE(platform::kNoHandle, event);
  EXPECT_EQ(event, platform::TerminationRequestEvent());
  EXPECT_EQ(platform::kWaitTimeout, platform::WaitOne(event, 0));
  std::raise(SIGINT);
  EXPECT_EQ(platform::kWaitObject0, platform::WaitOne(event, kHangMs));
}
#endif

}  // namespace
