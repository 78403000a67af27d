// The POSIX layer's kernel objects: what a platform::Handle points to here.
// Every waitable object is one eventfd that poll() watches.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace platform::posix {

enum class ObjectKind : uint32_t { kEvent = 0x45564E54, kMutex = 0x4D555458, kThread = 0x54485244 };

struct Object {
  explicit Object(ObjectKind aKind) : kind(aKind) {}
  virtual ~Object() = default;
  ObjectKind kind;
};

// Events: an eventfd in non-blocking mode. Readable = signalled. An auto-reset
// event is consumed by reading the counter; a reader that finds it empty (a
// competing waiter won) goes back to waiting.
struct EventObject : Object {
  EventObject() : Object(ObjectKind::kEvent) {}
  ~EventObject() override;
  int fd = -1;
  bool manualReset = false;
};

// Named (or unnamed) mutexes: thread ownership inside the process, plus an
// exclusive flock on the lock file while some thread of ours owns it, so that
// two processes exclude each other too.
struct MutexObject : Object {
  MutexObject() : Object(ObjectKind::kMutex) {}
  ~MutexObject() override;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;  // guards owner and count
  pthread_cond_t released = PTHREAD_COND_INITIALIZER;
  uint32_t owner = 0;  // thread id of the owner, 0 = free
  uint32_t count = 0;  // recursion count of the owner
  int presenceFd = -1;  // lock file held shared while open (existence)
  int ownerFd = -1;     // lock file held exclusive while owned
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
std::string RuntimeSubdirectory(const char* aName);

}  // namespace platform::posix
