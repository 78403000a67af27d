// Test entry point shared by every test program.
//
// Prints one summary line that the test scripts add up and that CTest requires
// (PASS_REGULAR_EXPRESSION): under wine a program can exit 0 without having run.
#include <cstdio>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/process.h"

#ifndef _WIN32
// Leak-checker suppressions of the sanitizer builds: fontconfig loses a few
// bytes while it parses its configuration files (inside libexpat callbacks,
// once per configuration load); that memory is not ours to free.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  // Error reports that tests provoke go beside the test programs, not into
  // the user's state folder (helper programs inherit the setting); one folder
  // per program, as programs run side by side and count the reports they left.
  const std::string program = platform::CurrentExecutablePath();
  const size_t slash = program.rfind('/');
  platform::EnvironmentSet("XDG_STATE_HOME",
                           program.substr(0, slash) + "/test-state/" + program.substr(slash + 1));
#endif
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  std::printf("ZVF-TESTS-COMPLETE failed=%d run=%d passed=%d\n", unit.failed_test_count(),
              unit.test_to_run_count(), unit.successful_test_count());
  std::fflush(stdout);
  return rc;
}
