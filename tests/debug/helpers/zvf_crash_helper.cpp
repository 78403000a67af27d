// A host program that crashes on purpose, for the crash hook tests.
//   zvf_crash_helper static            the library code linked in; hooks installed after the host's
//   zvf_crash_helper loaded <library>  the shared library loaded after the host installed its handler
//   zvf_crash_helper removed           hooks installed after the host's and removed again
//   zvf_crash_helper unloaded <library> the shared library loaded and unloaded again before the crash
//   zvf_crash_helper overflow <library>  the shared library loaded, then the host's thread overflows its stack
//   zvf_crash_helper overflow-thread     hooks installed after the host's; a library thread overflows its stack
//   zvf_crash_helper nested <frames>     hooks installed after the host's; the crash comes from nested
//                                        optimised functions of the library <frames> (ZvfFramesOuter)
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
#include "platform/platform.h"

namespace {

// Optimised without a frame pointer, as x86 Release code is: the report's
// call stack must still start here. (GCC builds every Windows preset; clang
// has no per-function optimisation attribute.)
#if defined(__GNUC__) && !defined(__clang__)
#define ZVF_WITHOUT_FRAME_POINTER __attribute__((optimize("O2", "omit-frame-pointer")))
#else
#define ZVF_WITHOUT_FRAME_POINTER
#endif
[[noreturn, gnu::noinline]] ZVF_WITHOUT_FRAME_POINTER void Crash() {
  // Not null: the sanitizers check stores through null themselves.
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
  std::_Exit(3);  // not reached
}

volatile bool gStopRecursion = false;

// Recurses until the stack is gone; the block keeps every frame large and
// the addition after the call keeps the compiler from making it a loop.
[[gnu::noinline]] int Overflow(int aDepth) {
  volatile char block[512];
  block[0] = static_cast<char>(aDepth);
  if (gStopRecursion) return block[0];
  return Overflow(aDepth + 1) + block[0];
}

void OverflowThread(void*) { Overflow(0); }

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
  } else if (mode == "overflow-thread") {
    TExceptionHandler::ReInit();
    const platform::ThreadStartResult thread = platform::ThreadStart(&OverflowThread, nullptr);
    if (thread.handle == nullptr) return 5;
    platform::WaitOne(thread.handle, platform::kInfinite);
    return 6;  // not reached: the overflow ends the process
  } else if (mode == "nested" && argc >= 3) {
    TExceptionHandler::ReInit();
    std::string error;
    platform::DynLib* frames = platform::DynLibLoad(argv[2], error);
    if (frames == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", argv[2], error.c_str());
      return 4;
    }
    using TOuter = int (*)(int);
    const auto outer = reinterpret_cast<TOuter>(platform::DynLibSymbol(frames, "ZvfFramesOuter"));
    if (outer == nullptr) return 4;
    return outer(1) == 0 ? 7 : 8;  // not reached: the innermost function faults
  } else if ((mode == "loaded" || mode == "unloaded" || mode == "overflow") && argc >= 3) {
    std::string error;
    platform::DynLib* library = platform::DynLibLoad(argv[2], error);
    if (library == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", argv[2], error.c_str());
      return 4;
    }
    if (mode == "unloaded") platform::DynLibFree(library);
    if (mode == "overflow") return Overflow(0);
  } else {
    return 2;
  }
  Crash();
}
