// A second process for the named-mutex tests: opens the mutex given on the
// command line and tells through its exit code what it saw.
//   zvf_named_mutex_probe <name>
// Exit code 100 + flags: 1 = this process created the mutex (first
// instance), 2 = it could acquire the mutex without waiting (then released).
// Exit code 2 for wrong arguments, 3 when the mutex could not be created.
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "threading/synchronisation.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <mutex name>\n", argv[0]);
    return 2;
  }
  try {
    TNamedMutex mutex(platform::Utf8ToUtf16(argv[1]));
    int flags = mutex.FirstInstance() ? 1 : 0;
    if (mutex.TryAcquire()) {
      flags |= 2;
      mutex.Release();
    }
    return 100 + flags;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  }
}
