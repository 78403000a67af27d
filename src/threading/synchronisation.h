// Named locks and events that know who holds them and report every wait to
// the thread registry, so that a hang can later be explained (which thread is
// blocked, since when, on which object).
//
// TCriticalSection is the lock of almost every class of the library;
// TEventObject is the wake-up primitive of the worker threads;
// TEventObjectList waits for the first of several events; TNamedMutex holds
// a named mutex and tells whether this process created it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "threading/threadlist.h"
#include "threading/threadmanager.h"
#include "platform/threadsafety.h"
#include "utils/exceptions.h"

// Each class raises its own exception class; a subclass's class derives from
// its base's, so a handler for the base family catches both.
ZVF_DECLARE_EXCEPTION(EThreadSynchronisationObjectException, Exception);
ZVF_DECLARE_EXCEPTION(ECriticalSectionException, EThreadSynchronisationObjectException);
ZVF_DECLARE_EXCEPTION(EEventObjectException, EThreadSynchronisationObjectException);
ZVF_DECLARE_EXCEPTION(EObjectHandleListException, EThreadSynchronisationObjectException);
ZVF_DECLARE_EXCEPTION(EEventListException, EObjectHandleListException);
ZVF_DECLARE_EXCEPTION(EMutexException, EThreadSynchronisationObjectException);
ZVF_DECLARE_EXCEPTION(ENamedMutexException, EMutexException);

// Class traits plus RaiseOwn: an error raised by an inherited operation
// carries the exception class of the object's own class (a TNamedMutex that
// fails to acquire raises ENamedMutexException), as a class-level virtual
// ExceptionClass would.
#define ZVF_SYNC_OBJECT(ClassLiteral, ExceptionType)                                        \
  ZVF_OBJECT(ClassLiteral, ExceptionType)                                                   \
 protected:                                                                                 \
  [[noreturn]] void RaiseOwn(const std::string& aMessage) const override { throw ExceptionType(aMessage); } \
                                                                                            \
 public:

// ---------------------------------------------------------------------------
// The root of the synchronisation objects: a debug name (identifies the object
// in wait reports) and an object id from the thread manager. Both are set at
// construction and never change, so any thread may read them.
class TThreadSynchronisationObject : public TObjectEx {
  ZVF_OBJECT("TThreadSynchronisationObject", EThreadSynchronisationObjectException)
 public:
  explicit TThreadSynchronisationObject(std::u16string_view aDebugName);
  explicit TThreadSynchronisationObject(std::string_view aDebugName);  // UTF-8

  int32_t DebugId() const noexcept { return fDebugId; }
  const std::u16string& DebugName() const noexcept { return fDebugName; }

 protected:
  // Reports a wait of the calling thread: to the thread manager (object id,
  // state, activity, text, count) and to the thread registry (blocked exactly
  // when aState is wsBlocked, with aInfo + " " + the debug name). aInfo must
  // be a static text: the registry keeps the pointer, not a copy. Allocates
  // nothing; never raises.
  // The registry is told first: whoever hears the manager's report finds the
  // registry already telling the same.
  void ReportWaitState(TThreadExWaitState aState, bool aActive, const char* aInfo, int32_t aRefCount) const noexcept {
    threading::TThreadList::Instance().SetThreadWaitState(aState == TThreadExWaitState::wsBlocked, aInfo, fDebugId,
                                                          fDebugName);
    ReportToManager(aState, aActive, aInfo, aRefCount);
  }
  // The thread manager's part alone (TryAcquire reports nothing to the registry).
  void ReportToManager(TThreadExWaitState aState, bool aActive, const char* aInfo, int32_t aRefCount) const noexcept {
    TThreadManager::SetWaitState(fDebugId, aState, this, aActive, aInfo, aRefCount);
  }
  // Raises aMessage as the object's own class's exception class.
  [[noreturn]] virtual void RaiseOwn(const std::string& aMessage) const { throw ExceptionClass(aMessage); }

 private:
  std::u16string fDebugName;
  int32_t fDebugId;
};

// ---------------------------------------------------------------------------
// A recursive, owner-tracking lock: the owning thread may acquire it again and
// must release it once per acquisition. The holder's thread id sits in an
// owner field, so "does the caller hold it" is one atomic load and a compare
// (no probing enter and leave of the OS lock). Underneath is a plain,
// non-recursive lock taken once by the first acquisition and given up by the
// last release; the acquisitions between are counted here, not by the OS.
class ZVF_CAPABILITY("mutex") TCriticalSection : public TThreadSynchronisationObject {
  ZVF_SYNC_OBJECT("TCriticalSection", ECriticalSectionException)
 public:
  explicit TCriticalSection(std::u16string_view aDebugName);
  explicit TCriticalSection(std::string_view aDebugName);  // UTF-8
  // A destructor cannot refuse: destroying a section still held hands the
  // error "Destroy: Critical section was not released! (<name>)" to the
  // exception recorder; when the destroying thread is the holder its
  // acquisitions are undone first. Destroying a section that another thread
  // holds is a programming error that nothing here can make safe.
  ~TCriticalSection() override;

  // Blocks until the calling thread holds the section (no time-out). The
  // uncontended path is inline: an owner compare, one compare-exchange and
  // the count.
  ZVF_NO_THREAD_SAFETY_ANALYSIS void Acquire() ZVF_ACQUIRE() {
    const uint32_t self = platform::CurrentThreadId();
    // The holder enters again by counting: the plain lock underneath is not
    // recursive, and asking the OS would cost more than the count.
    if (fOwner.load(std::memory_order_relaxed) != self) {
      // A section entered at the first try never made the thread wait: the
      // registry is not told (showing it blocked for no time would tell
      // nobody anything, and a running thread is not shown blocked, so
      // "Acquired" would change nothing there). A listening thread manager
      // hears the whole sequence, and a thread that must wait is shown
      // blocked until it enters.
      if (TThreadManager::Listening() || !fLock.TryEnter()) [[unlikely]] {
        AcquireWaiting(self);
        return;
      }
      fOwner.store(self, std::memory_order_relaxed);
    }
    const int32_t count = fLockCount.load(std::memory_order_relaxed) + 1;
    fLockCount.store(count, std::memory_order_relaxed);
    ReportToManager(TThreadExWaitState::wsRunning, true, kAcquiredText, count);
  }
  // Enters without waiting; true when the calling thread now holds it.
  bool TryAcquire() ZVF_TRY_ACQUIRE(true);
  // Releases one acquisition of the calling thread; raises (state unchanged)
  // when the caller does not hold it or it is free.
  ZVF_NO_THREAD_SAFETY_ANALYSIS void Release() ZVF_RELEASE() {
    if (!IsOwner()) [[unlikely]] RaiseReleaseByNonOwner();
    const int32_t count = fLockCount.load(std::memory_order_relaxed) - 1;
    fLockCount.store(count, std::memory_order_relaxed);
    if (count == 0) fOwner.store(0, std::memory_order_relaxed);
    // The manager alone: a thread releasing is running, which the registry
    // already shows.
    ReportToManager(TThreadExWaitState::wsRunning, false, kReleasedText, count);
    // Only the last release gives the plain lock up; the others were counted.
    if (count == 0) fLock.Leave();
  }
  // Held by any thread.
  bool Acquired() const noexcept { return fLockCount.load(std::memory_order_relaxed) > 0; }
  // Held by the calling thread.
  bool CallerAcquired() const noexcept;
  // Acquisitions not yet released (all threads together).
  int32_t LockCount() const noexcept { return fLockCount.load(std::memory_order_relaxed); }

  // Raises the Destroy error when the section is still held.
  void CheckReleased() const;

  // BasicLockable / Lockable, for TLockGuard (std::lock_guard and
  // std::unique_lock work too, unseen by the analysis).
  void lock() ZVF_ACQUIRE() { Acquire(); }
  bool try_lock() ZVF_TRY_ACQUIRE(true) { return TryAcquire(); }
  void unlock() ZVF_RELEASE() { Release(); }

 private:
  // Wait-report texts of the inline paths: static, so the registry can keep
  // the pointer.
  static constexpr char kAcquiredText[] = "Acquired";
  static constexpr char kReleasedText[] = "Released";

  // The report "Acquiring", the blocking enter and the rest of Acquire for
  // aSelf, kept out of the fast path.
  [[gnu::noinline]] void AcquireWaiting(uint32_t aSelf);
  // Raises the error of a Release by a thread that does not hold the section.
  [[noreturn, gnu::noinline]] void RaiseReleaseByNonOwner() const;

  // The calling thread is the holder. Only the holder ever stores its own id
  // (and 0 before it leaves), so a relaxed load answers exactly for the caller.
  bool IsOwner() const noexcept { return fOwner.load(std::memory_order_relaxed) == platform::CurrentThreadId(); }

  platform::ExclusiveLock fLock;
  // The holder's acquisitions. Written only by the holder while it holds
  // fLock; read by any thread.
  std::atomic<int32_t> fLockCount{0};
  // The holder's thread id, 0 while free. Written only by the holder while it
  // holds fLock (set on its first acquisition, cleared on its last release);
  // read by any thread.
  std::atomic<uint32_t> fOwner{0};
};

// ---------------------------------------------------------------------------
// A kernel event (unnamed, default security). Auto-reset events release one
// waiter per Signal; manual-reset events stay set until Reset.
class TEventObject : public TThreadSynchronisationObject {
  ZVF_SYNC_OBJECT("TEventObject", EEventObjectException)
 public:
  TEventObject(std::u16string_view aDebugName, bool aInitialState, bool aAutoReset);
  TEventObject(std::string_view aDebugName, bool aInitialState, bool aAutoReset);
  ~TEventObject() override;

  void Signal();
  void Reset();
  // A zero-time wait; on an auto-reset event this consumes the signal.
  bool IsSignalled();
  // True exactly when the event was signalled within uTimeOut milliseconds
  // (not on time-out, abandonment or failure).
  bool WaitFor(uint32_t uTimeOut);
  bool WaitFor() { return WaitFor(platform::kInfinite); }

  bool AutoReset() const noexcept { return fAutoReset; }
  // The OS result of the last timed wait (written by the waiting thread).
  uint32_t LastResult() const noexcept { return fLastResult.load(std::memory_order_relaxed); }
  platform::Handle Handle() const noexcept { return fHandle; }

 private:
  bool fAutoReset;
  std::atomic<uint32_t> fLastResult{0};
  platform::Handle fHandle;
};

// ---------------------------------------------------------------------------
// Up to 63 kernel handles to wait for, any one or all at once. The list never
// owns its handles. Add, WaitFor and WaitForAll are serialized by
// fHandlesLock, which a wait keeps until it ends.
class TObjectHandleList : public TThreadSynchronisationObject {
  ZVF_SYNC_OBJECT("TObjectHandleList", EObjectHandleListException)
 public:
  static constexpr uint32_t kMaxHandles = 63;

  explicit TObjectHandleList(std::u16string_view aDebugName);
  explicit TObjectHandleList(std::string_view aDebugName);
  ~TObjectHandleList() override = default;

  void Add(platform::Handle aObjectHandle);
  // Waits for any one handle; aIndex receives the OS result code (the index
  // of the signalled handle, lowest first, or a time-out/failure code). True
  // when a handle was signalled.
  bool WaitFor(uint32_t& aIndex, uint32_t aTimeOut);
  bool WaitFor(uint32_t aTimeOut);
  // Waits until every handle is signalled at once.
  bool WaitForAll(uint32_t aTimeOut);
  bool WaitForAll() { return WaitForAll(platform::kInfinite); }
  platform::Handle GetHandle(uint32_t aIndex);
  // Forgets every handle (none is closed).
  void Clear();
  uint32_t Count();

 protected:
  // The lock's name: "TObjectHandleList.fHandlesLock @ 0x" + this as 16 hex digits.
  TCriticalSection fHandlesLock;

 private:
  platform::Handle fHandles[65] = {};  // guarded by fHandlesLock
  uint32_t fCount = 0;                 // guarded by fHandlesLock
};

// ---------------------------------------------------------------------------
// A handle list of TEventObjects (not owned) that answers with the event.
class TEventObjectList : public TObjectHandleList {
  ZVF_SYNC_OBJECT("TEventObjectList", EEventListException)
 public:
  explicit TEventObjectList(std::u16string_view aDebugName);
  explicit TEventObjectList(std::string_view aDebugName);

  void Add(TEventObject* aEventObject);
  using TObjectHandleList::WaitFor;
  // True when an event was signalled; aEventObject is that event.
  bool WaitFor(TEventObject*& aEventObject, uint32_t aTimeOut);
  bool WaitFor(TEventObject*& aEventObject) { return WaitFor(aEventObject, platform::kInfinite); }

 private:
  TEventObject* fEvents[65] = {};  // parallel to the handles; guarded by fHandlesLock
};

// ---------------------------------------------------------------------------
// A kernel mutex: owned by one thread, recursively. Subclasses create it.
class TCustomMutex : public TThreadSynchronisationObject {
  ZVF_SYNC_OBJECT("TCustomMutex", EMutexException)
 public:
  // A mutex still held: "Destroy: Mutex was not released! <count>" goes to the
  // exception recorder; the holder's own acquisitions are undone first.
  ~TCustomMutex() override;

  void Acquire();
  bool TryAcquire();
  void Release();
  bool Acquired() const noexcept { return fLockCount.load(std::memory_order_relaxed) > 0; }
  bool CallerAcquired();
  int32_t LockCount() const noexcept { return fLockCount.load(std::memory_order_relaxed); }
  platform::Handle Handle() const noexcept { return fHandle; }

  // Raises the Destroy error when the mutex is still held.
  void CheckReleased() const;

 protected:
  explicit TCustomMutex(std::u16string_view aDebugName);
  // Written only by the owning thread while it owns the mutex.
  std::atomic<int32_t> fLockCount{0};
  platform::Handle fHandle = platform::kNoHandle;  // set once by the subclass constructor

 private:
  // One kernel-level acquisition; an abandoned mutex is handed back and
  // reported as not acquired.
  bool AcquireOnce(bool aWait);
  void ReleaseOnce();
};

// A named mutex, not owned at creation, that every account may open and wait
// on. FirstInstance tells whether this process created it.
class TNamedMutex : public TCustomMutex {
  ZVF_SYNC_OBJECT("TNamedMutex", ENamedMutexException)
 public:
  explicit TNamedMutex(const std::u16string& aName);
  TNamedMutex(const std::u16string& aName, std::u16string_view aDebugName);

  bool FirstInstance() const noexcept { return fFirstInstance; }

 private:
  bool fFirstInstance = true;
};
