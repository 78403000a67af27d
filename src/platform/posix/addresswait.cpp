/*
 * Sleeps and wakes threads on a 32-bit atomic word with Linux's process-private futex; a wait
 * sleeps only while the word still equals aExpected.
 */
#include "platform/addresswait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// The futex reads the atomic through a uint32_t pointer, so it must be a plain, lock-free 32-bit
// word.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit integer");

void AddressWait(std::atomic<uint32_t>& aWord, uint32_t aExpected) noexcept {
  // EAGAIN (the word changed already) and EINTR return like a wake-up.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&aWord), FUTEX_WAIT_PRIVATE, aExpected, nullptr, nullptr, 0);
}

void AddressWakeOne(std::atomic<uint32_t>& aWord) noexcept {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&aWord), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace platform
