// The POSIX layer's kernel objects: what a platform::Handle points to here.
// Every waitable object is one eventfd that poll() watches.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace platform::posix {

enum class ObjectKind : uint32_t { kEvent = 0x45564E54, kMutex = 0x4D555458, kThread = 0x54485244 };

struct Object {
  explicit Object(ObjectKind aKind) : kind(aKind) {}
  virtual ~Object() = default;
  ObjectKind kind;
};

// Work that a waiter on an event can move on itself: while a watch is armed
// on an event, a wait on that event also watches fd for input and calls
// Step when it turns readable (a pending pipe read, which sets the event
// once its message is complete).
struct EventWatch {
  virtual ~EventWatch() = default;
  // Moves the watched operation on without blocking. Any thread. With
  // aTakeSignal (a waiter on an auto-reset event, which would consume the
  // signal at once) an operation that completes leaves its event alone and
  // the result is true: the waiter counts the event as signalled and consumed.
  // Otherwise the event is signalled as usual and the result is false.
  virtual bool Step(bool aTakeSignal) = 0;
  int fd = -1;  // stays open as long as the watch lives
};

// Events: an eventfd in non-blocking mode. Readable = signalled. An auto-reset
// event is consumed by reading the counter; a reader that finds it empty (a
// competing waiter won) goes back to waiting.
struct EventObject : Object {
  EventObject() : Object(ObjectKind::kEvent) {}
  ~EventObject() override;
  int fd = -1;
  bool manualReset = false;
  // A watch is armed (set after `watch`, cleared before it): waits skip the
  // lock while it is false.
  std::atomic<bool> watched{false};
  std::mutex watchLock;
  std::shared_ptr<EventWatch> watch;  // guarded by watchLock
};

// Arms aWatch on the event aEvent (replacing any), or with null disarms it.
void EventSetWatch(Handle aEvent, std::shared_ptr<EventWatch> aWatch);

// Named (or unnamed) mutexes. Ownership lives in a MutexState that every
// handle of this process for the same name shares (as handles of one kernel
// mutex do): the owning thread and its recursion count, plus an exclusive
// flock on the owner file while some thread of ours owns it, so that two
// processes exclude each other too. Each handle holds the lock file shared
// while it is open: that is what "the mutex exists" means to other processes.
struct MutexState;
struct MutexObject : Object {
  MutexObject() : Object(ObjectKind::kMutex) {}
  ~MutexObject() override;
  MutexState* state = nullptr;  // shared; freed with the last handle
  int presenceFd = -1;          // lock file held shared while open (named only)
};

// Threads: the pthread plus an eventfd signalled when the thread body ends.
struct ThreadObject : Object {
  ThreadObject() : Object(ObjectKind::kThread) {}
  ~ThreadObject() override;
  pthread_t thread{};
  int doneFd = -1;
  void (*proc)(void*) = nullptr;
  void* arg = nullptr;
  std::atomic<bool> joined{false};
  pthread_mutex_t startLock = PTHREAD_MUTEX_INITIALIZER;  // guards tid until started
  pthread_cond_t started = PTHREAD_COND_INITIALIZER;
  uint32_t tid = 0;  // kernel id, set by the new thread before its body runs
};

// ThreadSanitizer cannot see that a write to an eventfd happens before the
// poll() that observes it: tell it, keyed on the object's address.
void AnnotateSignal(const void* aObject) noexcept;
void AnnotateWaitSucceeded(const void* aObject) noexcept;

// The fd poll() watches for a waitable object, or -1.
int WaitFd(Object* aObject);
// Consumes one signal after poll() found aObject readable; false when a
// competing waiter took it first (auto-reset events only).
bool ConsumeSignal(Object* aObject);

// $ZVFMS_RUNTIME_DIR, else $XDG_RUNTIME_DIR/zvfms, else /tmp/zvfms-<uid>;
// created with mode 0700 on first use. Subdirectories are created 0700 too.
std::string RuntimeDirectory();
// <runtime>/<aName>, created when missing; refused with kErrorAccessDenied
// unless the runtime directory is ours and closed to writers other than us,
// and the subdirectory is ours and closed to everyone else. Whoever could
// write into them could squat our pipes, lock files and service files.
Result<std::string> RuntimeSubdirectory(const char* aName);
// aPath is a directory (not a link) owned by us with none of aForbiddenBits.
bool IsPrivateDirectory(const std::string& aPath, unsigned aForbiddenBits);

}  // namespace platform::posix
