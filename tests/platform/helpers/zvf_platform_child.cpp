// A child process for the platform's process tests.
//   zvf_platform_child exit <code>    ends with <code>
//   zvf_platform_child sleep <ms>     sleeps, then ends with 0
//   zvf_platform_child echo <a>...    ends with 0 when its arguments are
//                                     "a b", "" and "q\"uote\\" exactly, else 1
//   zvf_platform_child die-owning <n> takes the named mutex <n> and ends
//                                     with 7 owning it (3: it could not)
//   zvf_platform_child own-and-sleep <n> <ms>
//                                     takes the named mutex <n>, then sleeps
//                                     and ends with 0 (3: it could not take it)
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
  // Takes the named mutex and dies owning it (no exit handlers run).
  if (argc == 3 && std::strcmp(argv[1], "die-owning") == 0) {
    const platform::MutexCreateResult mutex = platform::MutexCreate(platform::Utf8ToUtf16(argv[2]));
    if (mutex.handle == platform::kNoHandle || platform::MutexAcquire(mutex.handle, true) != platform::kWaitObject0) return 3;
    platform::ProcessTerminate(7);
  }
  if (argc == 4 && std::strcmp(argv[1], "own-and-sleep") == 0) {
    const platform::MutexCreateResult mutex = platform::MutexCreate(platform::Utf8ToUtf16(argv[2]));
    if (mutex.handle == platform::kNoHandle || platform::MutexAcquire(mutex.handle, true) != platform::kWaitObject0) return 3;
    platform::SleepMs(static_cast<uint32_t>(std::atoi(argv[3])));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sleep") == 0) {
    platform::SleepMs(static_cast<uint32_t>(std::atoi(argv[2])));
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "echo") == 0) {
    return argc == 5 && std::string(argv[2]) == "a b" && std::string(argv[3]).empty() &&
                   std::string(argv[4]) == "q\"uote\\"
               ? 0
               : 1;
  }
  return 2;
}
