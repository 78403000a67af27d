// FinalizeLibrary called twice, in a process of its own (finalization ends
// the library for the process). Exit codes:
//   0  both calls returned; the second's error was recorded
//   3  the first call recorded an error
//   4  the second call's error was not recorded
//   5  a call raised
#include <cstdio>
#include <string>

#include "debug/exceptionrecorder.h"
#include "fontlib/libraryinit.h"
#include "platform/platform.h"

namespace {

int StoredFinalizeErrors() {
  int count = 0;
  for (const exceptionrecorder::TRecordEntry& entry : exceptionrecorder::Snapshot()) {
    if (entry.fKind == exceptionrecorder::TRecordKind::rkStoredException &&
        platform::Utf16ToUtf8(entry.fValue) == "TUnitInitializer.Finalize : State != initialized!") {
      ++count;
    }
  }
  return count;
}

}  // namespace

int main() {
  try {
    fontlib::EnsureInitialized();
    fontlib::FinalizeLibrary();
    if (StoredFinalizeErrors() != 0) return 3;
    fontlib::FinalizeLibrary();
    if (StoredFinalizeErrors() != 1) return 4;
  } catch (...) {
    std::fprintf(stderr, "zvf_e2e_finalize: FinalizeLibrary raised\n");
    return 5;
  }
  return 0;
}
