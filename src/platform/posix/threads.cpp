// Threads on POSIX: pthreads with an eventfd that turns readable when the
// thread body has returned, so a thread handle can be waited on like on Windows.
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/dynlib.h"
#include "platform/platform.h"
#include "platform/posix/altstack.h"
#include "platform/posix/objects.h"

namespace platform {
namespace posix {

ThreadObject::~ThreadObject() {
  // Closing the handle of a running thread lets it run on, as on Windows.
  if (!joined.exchange(true)) {
    if (doneFd >= 0) {
      uint64_t value = 0;
      // A thread that has ended can be joined; otherwise detach it.
      if (read(doneFd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
        pthread_join(thread, nullptr);
      } else {
        pthread_detach(thread);
      }
    }
  }
  if (doneFd >= 0) close(doneFd);
}

namespace {

void* ThreadTrampoline(void* aArg) {
  auto* self = static_cast<ThreadObject*>(aArg);
  void (*proc)(void*) = self->proc;
  void* arg = self->arg;
  const int doneFd = dup(self->doneFd);  // the handle may be closed while we run
  // Tell ThreadStart our kernel id; after this `self` may be gone.
  pthread_mutex_lock(&self->startLock);
  self->tid = CurrentThreadId();
  pthread_cond_signal(&self->started);
  pthread_mutex_unlock(&self->startLock);
  {
    // The crash handler runs here when this thread's stack overflows.
    const AltSignalStack crashStack;
    proc(arg);
  }
  AnnotateSignal(self);  // address only: the object may be gone by now
  const uint64_t one = 1;
  (void)!write(doneFd, &one, sizeof one);
  close(doneFd);
  return nullptr;
}

// The thread that ran the library's static initialisers: the main thread when
// the library was linked in or loaded by it.
const uint32_t gLoadingThreadId = static_cast<uint32_t>(syscall(SYS_gettid));

}  // namespace
}  // namespace posix

ThreadStartResult ThreadStart(ThreadProc aProc, void* aArg) {
  ThreadStartResult result;
  auto* thread = new posix::ThreadObject();
  thread->proc = aProc;
  thread->arg = aArg;
  thread->doneFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (thread->doneFd < 0 || pthread_create(&thread->thread, nullptr, posix::ThreadTrampoline, thread) != 0) {
    thread->joined = true;
    delete thread;
    return result;
  }
  // Wait (on a condition, not a poll) until the thread has told its kernel id.
  pthread_mutex_lock(&thread->startLock);
  while (thread->tid == 0) pthread_cond_wait(&thread->started, &thread->startLock);
  result.id = thread->tid;
  pthread_mutex_unlock(&thread->startLock);
  result.handle = thread;
  // From now on code of this module may run on a thread nobody waits for.
  PinOwnModule();
  return result;
}

namespace detail {
__thread uint32_t tCurrentThreadId = 0;

uint32_t CurrentThreadIdFirst() noexcept {
  tCurrentThreadId = static_cast<uint32_t>(syscall(SYS_gettid));
  return tCurrentThreadId;
}
}  // namespace detail

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

void SetCurrentThreadName(const std::string& aName) {
  char name[16];
  const size_t n = aName.size() < 15 ? aName.size() : 15;
  aName.copy(name, n);
  name[n] = '\0';
  pthread_setname_np(pthread_self(), name);
}

uint32_t MainThreadId() {
  // Valid only when the loading thread was the process's initial thread.
  return posix::gLoadingThreadId == static_cast<uint32_t>(getpid()) ? posix::gLoadingThreadId : 0;
}

void SleepMs(uint32_t aMilliseconds) {
  timespec ts{static_cast<time_t>(aMilliseconds / 1000), static_cast<long>(aMilliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
