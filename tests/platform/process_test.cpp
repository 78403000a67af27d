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

TEST(PlatformProcess, ChildThatOutlivesTheTimeOutIsKilled) {
  EXPECT_EQ(platform::kProcessRunTimedOut, platform::ProcessRun(Child(), {"sleep", "60000"}, 200));
}

TEST(PlatformProcess, ExecutablePathNamesThisProgram) {
  const std::string self = platform::CurrentExecutablePath();
  EXPECT_NE(std::string::npos, self.find("zvf_tests_platform")) << self;
}

}  // namespace
