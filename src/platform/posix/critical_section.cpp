// In-process locks on POSIX: the recursive critical section (a recursive
// pthread mutex) and the slow half of the plain exclusive lock (its futex
// sleep and wake; the fast half is inline in exclusivelock.h).
#include <pthread.h>

#include <new>

#include "platform/addresswait.h"
#include "platform/platform.h"

namespace platform {

static_assert(sizeof(pthread_mutex_t) <= 64, "CriticalSection storage too small");

namespace {
pthread_mutex_t* AsMutex(unsigned char* aStorage) { return std::launder(reinterpret_cast<pthread_mutex_t*>(aStorage)); }
}  // namespace

CriticalSection::CriticalSection() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (fStorage) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(AsMutex(fStorage)); }

ZVF_NO_THREAD_SAFETY_ANALYSIS void CriticalSection::Enter() { pthread_mutex_lock(AsMutex(fStorage)); }
ZVF_NO_THREAD_SAFETY_ANALYSIS bool CriticalSection::TryEnter() { return pthread_mutex_trylock(AsMutex(fStorage)) == 0; }
ZVF_NO_THREAD_SAFETY_ANALYSIS void CriticalSection::Leave() { pthread_mutex_unlock(AsMutex(fStorage)); }

ExclusiveLock::ExclusiveLock() {
#ifdef ZVF_EXCLUSIVE_LOCK_TSAN
  __tsan_mutex_create(&fWord, __tsan_mutex_not_static);
#endif
}

ExclusiveLock::~ExclusiveLock() {
#ifdef ZVF_EXCLUSIVE_LOCK_TSAN
  __tsan_mutex_destroy(&fWord, __tsan_mutex_not_static);
#endif
}

void ExclusiveLock::EnterContended() noexcept {
  // Marking the word contended before sleeping is what makes the holder's
  // Leave wake someone; taking it as contended keeps that true for whoever
  // else sleeps.
  while (fWord.exchange(kContended, std::memory_order_acquire) != kFree) {
    // Returns at once when the word changed since the exchange, on a
    // wake-up and on a signal: every case loops and looks again.
    AddressWait(fWord, kContended);
  }
}

void ExclusiveLock::WakeOne() noexcept { AddressWakeOne(fWord); }

}  // namespace platform
