#include "platform/posix/altstack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::posix {

namespace {

// The crash handler formats into a few kilobytes of buffers and unwinds the
// crashed stack (libgcc): 64 KiB leaves a wide margin.
constexpr size_t kAltStackSize = 64 * 1024;

bool HasAltStack() {
  stack_t current{};
  return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

// A stack with a guard page below it, so a handler that overflowed it too
// faults instead of writing into whatever lies below.
void* MapStack(size_t aSize) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* memory = mmap(nullptr, aSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  mprotect(memory, page, PROT_NONE);
  return memory;
}

bool Install(void* aMemory, size_t aSize) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(aMemory) + page;
  stack.ss_size = aSize;
  stack.ss_flags = 0;
  return sigaltstack(&stack, nullptr) == 0;
}

}  // namespace

AltSignalStack::AltSignalStack() noexcept {
  if (HasAltStack()) return;
  void* memory = MapStack(kAltStackSize);
  if (memory == nullptr) return;
  if (!Install(memory, kAltStackSize)) {
    munmap(memory, kAltStackSize + static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    return;
  }
  fMemory = memory;
  fSize = kAltStackSize;
}

AltSignalStack::~AltSignalStack() {
  if (fMemory == nullptr) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  munmap(fMemory, fSize + static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

void GiveThreadAltSignalStackForever() noexcept {
  if (HasAltStack()) return;
  void* memory = MapStack(kAltStackSize);
  if (memory == nullptr) return;
  if (!Install(memory, kAltStackSize)) munmap(memory, kAltStackSize + static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

}  // namespace platform::posix
