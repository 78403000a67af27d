// Events and multi-object waits on POSIX: eventfd + poll. No busy polling: a
// waiter sleeps in poll() until an fd turns readable or the time runs out.
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/objects.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZVF_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZVF_TSAN 1
#endif
#ifdef ZVF_TSAN
extern "C" void __tsan_acquire(void* aAddress);
extern "C" void __tsan_release(void* aAddress);
// Weak: the ThreadSanitizer runtime lives in the executable and does not
// export these two to shared objects, so the shared library (loaded by a
// host) must not need them to load; there the calls are skipped.
extern "C" void __tsan_ignore_thread_begin() __attribute__((weak));
extern "C" void __tsan_ignore_thread_end() __attribute__((weak));
#endif

namespace platform {
namespace posix {

void AnnotateSignal([[maybe_unused]] const void* aObject) noexcept {
#ifdef ZVF_TSAN
  __tsan_release(const_cast<void*>(aObject));
#endif
}

void AnnotateWaitSucceeded([[maybe_unused]] const void* aObject) noexcept {
#ifdef ZVF_TSAN
  __tsan_acquire(const_cast<void*>(aObject));
#endif
}

EventObject::~EventObject() {
  if (fd >= 0) close(fd);
}

int WaitFd(Object* aObject) {
  switch (aObject->kind) {
    case ObjectKind::kEvent: return static_cast<EventObject*>(aObject)->fd;
    case ObjectKind::kThread: return static_cast<ThreadObject*>(aObject)->doneFd;
    default: return -1;
  }
}

bool ConsumeSignal(Object* aObject) {
  if (aObject->kind != ObjectKind::kEvent) return true;  // threads stay signalled
  auto* event = static_cast<EventObject*>(aObject);
  if (event->manualReset) return true;
  uint64_t value = 0;
  return read(event->fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

namespace {

Object* AsObject(Handle aHandle) { return static_cast<Object*>(aHandle); }

// Milliseconds left of a wait that began at aStart, or -1 for infinite.
int RemainingMs(uint32_t aTimeoutMs, uint64_t aStart) {
  if (aTimeoutMs == kInfinite) return -1;
  const uint64_t elapsed = TickCount64() - aStart;
  return elapsed >= aTimeoutMs ? 0 : static_cast<int>(aTimeoutMs - elapsed);
}

// The watch armed on aObject (an event), or null.
std::shared_ptr<EventWatch> WatchOf(Object* aObject) {
  if (aObject->kind != ObjectKind::kEvent) return nullptr;
  auto* event = static_cast<EventObject*>(aObject);
  if (!event->watched.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> guard(event->watchLock);
  return event->watch;
}

// poll() that restarts after signals with the time still left.
int PollFor(pollfd* aFds, nfds_t aCount, uint32_t aTimeoutMs, uint64_t aStart) {
  for (;;) {
    const int rc = poll(aFds, aCount, RemainingMs(aTimeoutMs, aStart));
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

}  // namespace

void EventSetWatch(Handle aEvent, std::shared_ptr<EventWatch> aWatch) {
  auto* object = AsObject(aEvent);
  if (object == nullptr || object->kind != ObjectKind::kEvent) return;
  auto* event = static_cast<EventObject*>(object);
  std::lock_guard<std::mutex> guard(event->watchLock);
  event->watched.store(aWatch != nullptr, std::memory_order_release);
  event->watch = std::move(aWatch);
}

}  // namespace posix

Handle EventCreate(bool aManualReset, bool aInitialState) {
  auto* event = new posix::EventObject();
  event->manualReset = aManualReset;
  event->fd = eventfd(aInitialState ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (event->fd < 0) {
    delete event;
    return kNoHandle;
  }
  return event;
}

bool EventSet(Handle aEvent) {
  auto* object = posix::AsObject(aEvent);
  if (object == nullptr || object->kind != posix::ObjectKind::kEvent) return false;
  const uint64_t one = 1;
  posix::AnnotateSignal(object);
  // The waiter this write wakes may close the event at once; the release
  // above orders everything before it, and the fd access of the write itself
  // is hidden from ThreadSanitizer, which cannot see that poll() returned only
  // after the write took effect.
#ifdef ZVF_TSAN
  if (__tsan_ignore_thread_begin != nullptr) __tsan_ignore_thread_begin();
#endif
  // A full counter (never in practice) still means "signalled": EAGAIN is fine.
  const ssize_t n = write(static_cast<posix::EventObject*>(object)->fd, &one, sizeof one);
#ifdef ZVF_TSAN
  if (__tsan_ignore_thread_end != nullptr) __tsan_ignore_thread_end();
#endif
  return n == static_cast<ssize_t>(sizeof one) || errno == EAGAIN;
}

bool EventReset(Handle aEvent) {
  auto* object = posix::AsObject(aEvent);
  if (object == nullptr || object->kind != posix::ObjectKind::kEvent) return false;
  uint64_t value = 0;
  (void)!read(static_cast<posix::EventObject*>(object)->fd, &value, sizeof value);
  return true;
}

void HandleClose(Handle aHandle) { delete posix::AsObject(aHandle); }

uint32_t WaitOne(Handle aHandle, uint32_t aTimeoutMs) {
  if (aHandle == kNoHandle) return kWaitFailed;
  auto* object = posix::AsObject(aHandle);
  if (object->kind == posix::ObjectKind::kMutex) {
    // Only immediate and unbounded waits are meaningful for our mutexes.
    return MutexAcquire(aHandle, aTimeoutMs != 0);
  }
  return WaitAny(&aHandle, 1, aTimeoutMs);
}

uint32_t WaitAny(const Handle* aHandles, uint32_t aCount, uint32_t aTimeoutMs) {
  if (aCount == 0 || aCount > kMaxWaitObjects) return kWaitFailed;
  // The objects' fds, then the fds of the watches armed on them.
  pollfd fds[2 * kMaxWaitObjects];
  for (uint32_t i = 0; i < aCount; ++i) {
    if (aHandles[i] == kNoHandle) return kWaitFailed;
    fds[i].fd = posix::WaitFd(posix::AsObject(aHandles[i]));
    if (fds[i].fd < 0) return kWaitFailed;
    fds[i].events = POLLIN;
  }
  const uint64_t start = TickCount64();
  for (;;) {
    // Looked up again on every round: a step may have completed (and
    // disarmed) its operation, and a disarmed watch's fd must not wake us.
    std::shared_ptr<posix::EventWatch> watches[kMaxWaitObjects];
    uint32_t watchIndex[kMaxWaitObjects];  // the handle each watch is armed on
    uint32_t watchCount = 0;
    for (uint32_t i = 0; i < aCount; ++i) {
      if (std::shared_ptr<posix::EventWatch> watch = posix::WatchOf(posix::AsObject(aHandles[i]))) {
        fds[aCount + watchCount] = {watch->fd, POLLIN, 0};
        watchIndex[watchCount] = i;
        watches[watchCount++] = std::move(watch);
      }
    }
    const int rc = posix::PollFor(fds, aCount + watchCount, aTimeoutMs, start);
    if (rc < 0) return kWaitFailed;
    if (rc == 0) return kWaitTimeout;
    // Lowest signalled index wins, as on Windows; a lost race for an
    // auto-reset event sends us back to waiting with the time that is left.
    for (uint32_t i = 0; i < aCount; ++i) {
      if ((fds[i].revents & POLLIN) && posix::ConsumeSignal(posix::AsObject(aHandles[i]))) {
        posix::AnnotateWaitSucceeded(aHandles[i]);
        return kWaitObject0 + i;
      }
    }
    bool stepped = false;
    for (uint32_t w = 0; w < watchCount; ++w) {
      if (fds[aCount + w].revents == 0) continue;
      stepped = true;
      // An auto-reset event would be consumed by this wait as soon as the
      // step set it: the step leaves it alone and the wait ends here. Lower
      // indexes were looked at above; the step may set a manual-reset event,
      // which the next round sees.
      auto* event = static_cast<posix::EventObject*>(posix::AsObject(aHandles[watchIndex[w]]));
      if (watches[w]->Step(!event->manualReset)) {
        posix::AnnotateWaitSucceeded(aHandles[watchIndex[w]]);
        return kWaitObject0 + watchIndex[w];
      }
    }
    if (!stepped && posix::RemainingMs(aTimeoutMs, start) == 0) return kWaitTimeout;
  }
}

uint32_t WaitAll(const Handle* aHandles, uint32_t aCount, uint32_t aTimeoutMs) {
  if (aCount == 0 || aCount > kMaxWaitObjects) return kWaitFailed;
  pollfd fds[kMaxWaitObjects];
  for (uint32_t i = 0; i < aCount; ++i) {
    if (aHandles[i] == kNoHandle) return kWaitFailed;
    fds[i].fd = posix::WaitFd(posix::AsObject(aHandles[i]));
    if (fds[i].fd < 0) return kWaitFailed;
  }
  const uint64_t start = TickCount64();
  for (;;) {
    // Wait for the first object not yet signalled; when a zero-time look
    // finds all signalled together, consume the auto-reset ones.
    bool allReady = true;
    for (uint32_t i = 0; i < aCount; ++i) {
      pollfd probe{fds[i].fd, POLLIN, 0};
      if (poll(&probe, 1, 0) != 1 || !(probe.revents & POLLIN)) {
        allReady = false;
        probe.revents = 0;
        const int rc = posix::PollFor(&probe, 1, aTimeoutMs, start);
        if (rc < 0) return kWaitFailed;
        if (rc == 0) return kWaitTimeout;
        break;
      }
    }
    if (!allReady) continue;
    bool consumedAll = true;
    for (uint32_t i = 0; i < aCount; ++i) consumedAll = posix::ConsumeSignal(posix::AsObject(aHandles[i])) && consumedAll;
    if (consumedAll) {
      for (uint32_t i = 0; i < aCount; ++i) posix::AnnotateWaitSucceeded(aHandles[i]);
      return kWaitObject0;
    }
    if (posix::RemainingMs(aTimeoutMs, start) == 0) return kWaitTimeout;
  }
}

}  // namespace platform
