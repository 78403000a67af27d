// Alternate signal stacks for the crash handler. A thread whose stack
// overflowed cannot run a signal handler on that stack: without a stack of
// its own the kernel ends the process and no report is written.
#pragma once

#include <cstddef>

namespace platform::posix {

// Gives the calling thread an alternate signal stack for as long as the
// object lives, unless it already has one (the host's, or a sanitizer's):
// that one is kept and left alone. Owned by the thread that made it; it must
// be destroyed on that thread (it takes the stack back before freeing it).
class AltSignalStack {
 public:
  AltSignalStack() noexcept;
  ~AltSignalStack();
  AltSignalStack(const AltSignalStack&) = delete;
  AltSignalStack& operator=(const AltSignalStack&) = delete;
  bool Installed() const noexcept { return fMemory != nullptr; }

 private:
  void* fMemory = nullptr;
  size_t fSize = 0;
};

// For a thread that is not the library's (the one that loads the library,
// usually the host's main thread): a stack that is never taken back, since
// the library cannot know when the thread ends. Nothing when it has one.
void GiveThreadAltSignalStackForever() noexcept;

}  // namespace platform::posix
