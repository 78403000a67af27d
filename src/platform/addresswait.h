// Sleeping on a 32-bit word until another thread changes it and wakes the
// sleeper. Linux only: the kernel's private futex, with no descriptor, no
// poll and no spinning (std::atomic::wait spins through sched_yield first,
// a system call per turn, and emulates the wait with a shared table where no
// futex exists). Windows callers sleep on events instead.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

#if defined(__linux__)
// Sleeps while aWord holds aExpected. Returns at once when it does not, on a
// wake-up, and now and then for no reason (a signal): callers look again.
void AddressWait(std::atomic<uint32_t>& aWord, uint32_t aExpected) noexcept;
// Wakes one thread sleeping on aWord (none: nothing happens).
void AddressWakeOne(std::atomic<uint32_t>& aWord) noexcept;
#endif

}  // namespace platform
