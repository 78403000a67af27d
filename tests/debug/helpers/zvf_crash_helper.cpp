// A host program that crashes on purpose, for the crash hook tests.
//   zvf_crash_helper static            the library code linked in; hooks installed after the host's
//   zvf_crash_helper loaded <library>  the shared library loaded after the host installed its handler
//   zvf_crash_helper removed           hooks installed after the host's and removed again
//   zvf_crash_helper unloaded <library> the shared library loaded and unloaded again before the crash
// The host's own handler ends the process with exit code 42: reaching it
// shows that the library passed the crash on (or left no hook behind).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "debug/crashhooks.h"
#include "debug/exceptionhandler.h"
#include "platform/crashhooks.h"
#include "platform/dynlib.h"

namespace {

[[noreturn]] void Crash() {
  // Not null: the sanitizers check stores through null themselves.
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
  std::_Exit(3);  // not reached
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  // This program's own copy of the library code installed its hooks when it
  // started; the host's handler must come first.
  crashhooks::Remove();
  platform::InstallHostCrashHandlerForTests(42);
  if (mode == "static") {
    TExceptionHandler::ReInit();
  } else if (mode == "removed") {
    TExceptionHandler::ReInit();
    crashhooks::Remove();
  } else if ((mode == "loaded" || mode == "unloaded") && argc >= 3) {
    std::string error;
    platform::DynLib* library = platform::DynLibLoad(argv[2], error);
    if (library == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", argv[2], error.c_str());
      return 4;
    }
    if (mode == "unloaded") platform::DynLibFree(library);
  } else {
    return 2;
  }
  Crash();
}
