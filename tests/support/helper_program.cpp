/*
 * Finds helper programs in the running test program's own directory, and makes names that differ
 * by calling thread, call count and tick count.
 */
#include "support/helper_program.h"

#include <atomic>

#include "platform/platform.h"
#include "utils/safeformat.h"

namespace testsupport {

std::string HelperProgramPath(const std::string& aName) {
  const std::string self = platform::CurrentExecutablePath();
  const size_t slash = self.find_last_of("/\\");
  const std::string directory = slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
  // Only an all-lower or all-upper suffix counts: "C:\t\run.exe" with "helper" gives
  // "C:\t\helper.exe", and "/t/run" gives "/t/helper".
  const bool exe = self.size() > 4 && (self.compare(self.size() - 4, 4, ".exe") == 0 ||
                                       self.compare(self.size() - 4, 4, ".EXE") == 0);
  return directory + aName + (exe ? ".exe" : "");
}

std::string UniqueName(const std::string& aPrefix) {
  static std::atomic<uint32_t> sCounter{0};
  // The counter starts at 1, so two calls within one tick still differ.
  return SafeFormat("%s-%x-%u-%u", aPrefix, platform::CurrentThreadId(), sCounter.fetch_add(1) + 1,
                    static_cast<uint32_t>(platform::TickCount64()));
}

}  // namespace testsupport
