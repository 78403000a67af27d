// Locating the helper programs built next to the test programs
// (tests/<area>/helpers/<name>.cpp), and names unique to one test run.
#pragma once

#include <string>

namespace testsupport {

// The path of helper program aName in the directory of the running test
// program (with the running program's ".exe" suffix, if it has one).
std::string HelperProgramPath(const std::string& aName);

// aPrefix + "-" + the process's main thread id and a per-process counter and
// the tick count, so that tests sharing one machine (or wine prefix) never
// meet each other's named objects.
std::string UniqueName(const std::string& aPrefix);

}  // namespace testsupport
