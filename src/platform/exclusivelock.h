// ExclusiveLock: the plain in-process lock under TCriticalSection and the
// other short-held locks of the library.
//
// Not recursive: entering it again on the thread that holds it deadlocks; a
// caller that needs recursion counts it itself, as TCriticalSection does in
// its owner field (the recursive kinds pay for their own owner bookkeeping on
// every enter and leave).
//
// Linux: a futex word, inline. Uncontended, Enter is one compare-exchange
// and Leave one exchange, with no call; a thread that finds the lock held
// marks it contended and sleeps in the kernel until the holder's Leave wakes
// one sleeper. ThreadSanitizer cannot see a lock in plain atomics, so under
// it the word is announced as a mutex (its reports, lock-order checks and
// happens-before edges then treat it as one).
// Windows: an SRW lock held exclusively (one interlocked operation each way,
// no kernel object).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/threadsafety.h"

#if defined(__SANITIZE_THREAD__)
#define ZVF_EXCLUSIVE_LOCK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZVF_EXCLUSIVE_LOCK_TSAN 1
#endif
#endif
#if defined(__linux__) && defined(ZVF_EXCLUSIVE_LOCK_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

class ZVF_CAPABILITY("mutex") ExclusiveLock {
 public:
  ExclusiveLock();
  ~ExclusiveLock();
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

#if defined(__linux__)
  ZVF_NO_THREAD_SAFETY_ANALYSIS void Enter() ZVF_ACQUIRE() {
    Announce(kBeforeLock, 0);
    uint32_t expected = kFree;
    if (!fWord.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
        [[unlikely]] {
      EnterContended();
    }
    Announce(kAfterLock, 0);
  }
  ZVF_NO_THREAD_SAFETY_ANALYSIS bool TryEnter() ZVF_TRY_ACQUIRE(true) {
    Announce(kBeforeLock, kTry);
    uint32_t expected = kFree;
    const bool entered =
        fWord.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    Announce(kAfterLock, entered ? kTry : kTryFailed);
    return entered;
  }
  ZVF_NO_THREAD_SAFETY_ANALYSIS void Leave() ZVF_RELEASE() {
    Announce(kBeforeUnlock, 0);
    // Whoever marked the word contended sleeps (or is about to): wake one.
    // The woken thread takes the lock as contended again, so any other
    // sleeper is woken by its Leave in turn.
    if (fWord.exchange(kFree, std::memory_order_release) == kContended) [[unlikely]] WakeOne();
    Announce(kAfterUnlock, 0);
  }

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;       // held, nobody sleeps on it
  static constexpr uint32_t kContended = 2;  // held, a thread may sleep on it

  enum TStep { kBeforeLock, kAfterLock, kBeforeUnlock, kAfterUnlock };
#ifdef ZVF_EXCLUSIVE_LOCK_TSAN
  static constexpr unsigned kTry = __tsan_mutex_try_lock;
  static constexpr unsigned kTryFailed = __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed;
  void Announce(TStep aStep, unsigned aFlags) noexcept {
    void* const self = &fWord;
    switch (aStep) {
      case kBeforeLock: __tsan_mutex_pre_lock(self, aFlags); break;
      case kAfterLock: __tsan_mutex_post_lock(self, aFlags, 0); break;
      case kBeforeUnlock: __tsan_mutex_pre_unlock(self, aFlags); break;
      case kAfterUnlock: __tsan_mutex_post_unlock(self, aFlags); break;
    }
  }
#else
  static constexpr unsigned kTry = 0;
  static constexpr unsigned kTryFailed = 0;
  static void Announce(TStep, unsigned) noexcept {}
#endif

  // Sleeps until the word could be taken; leaves it kContended (another
  // sleeper may remain, and the extra wake-up that costs is harmless).
  void EnterContended() noexcept;
  void WakeOne() noexcept;

  // kFree, kHeld or kContended; the futex word (any thread).
  std::atomic<uint32_t> fWord{kFree};
#else
  void Enter() ZVF_ACQUIRE();
  bool TryEnter() ZVF_TRY_ACQUIRE(true);
  void Leave() ZVF_RELEASE();

 private:
  alignas(16) unsigned char fStorage[48];
#endif
};

}  // namespace platform
