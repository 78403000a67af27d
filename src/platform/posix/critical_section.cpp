// In-process locks on POSIX: the recursive critical section and the plain
// exclusive lock, both pthread mutexes (which ThreadSanitizer follows).
#include <pthread.h>

#include <new>

#include "platform/platform.h"

namespace platform {

static_assert(sizeof(pthread_mutex_t) <= 64, "CriticalSection storage too small");
static_assert(sizeof(pthread_mutex_t) <= 48, "ExclusiveLock storage too small");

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

// Default attributes: the normal kind, without the recursive kind's owner and
// count checks.
ExclusiveLock::ExclusiveLock() { pthread_mutex_init(new (fStorage) pthread_mutex_t, nullptr); }
ExclusiveLock::~ExclusiveLock() { pthread_mutex_destroy(AsMutex(fStorage)); }

ZVF_NO_THREAD_SAFETY_ANALYSIS void ExclusiveLock::Enter() { pthread_mutex_lock(AsMutex(fStorage)); }
ZVF_NO_THREAD_SAFETY_ANALYSIS bool ExclusiveLock::TryEnter() { return pthread_mutex_trylock(AsMutex(fStorage)) == 0; }
ZVF_NO_THREAD_SAFETY_ANALYSIS void ExclusiveLock::Leave() { pthread_mutex_unlock(AsMutex(fStorage)); }

}  // namespace platform
