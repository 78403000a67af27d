/*
 * Implements the synchronisation objects: a named recursive lock, kernel events, a list of handles
 * to wait on, and kernel mutexes. Every constructor registers the object with the thread manager
 * and gets the debug id that its wait reports carry. Each blocking call reports a blocked state
 * before the OS wait and a running state after it, so the registry shows the thread blocked
 * exactly while it waits. Errors go through RaiseOwn, so a failure in an inherited operation
 * raises the exception class of the object's own class.
 */
#include "threading/synchronisation.h"

#include <cinttypes>
#include <cstdio>

#include "debug/exceptionrecorder.h"
#include "threading/threadmanager.h"

namespace {

// Wait-report texts: static, so the registry can keep the pointer.
constexpr char kAcquiring[] = "Acquiring";
constexpr char kDestroying[] = "Destroying...";
constexpr char kSignalling[] = "Signalling...";
constexpr char kWaiting[] = "Waiting...";
constexpr char kNoMoreWaiting[] = "No more waiting";
constexpr char kDoneWaiting[] = "Done waiting";
constexpr char kWaitingForAll[] = "Waiting for all...";
constexpr char kDoneWaitingTimeout[] = "Done waiting (timeout)";

// Builds a lock name from the list's address, so that each list's lock can be told apart in wait
// reports; an address of 0x1000 gives "TObjectHandleList.fHandlesLock @ 0x0000000000001000".
std::u16string HandlesLockName(const void* aList) {
  char text[64];
  std::snprintf(text, sizeof text, "TObjectHandleList.fHandlesLock @ 0x%016" PRIX64,
                static_cast<uint64_t>(reinterpret_cast<uintptr_t>(aList)));
  return platform::Utf8ToUtf16(text);
}

}  // namespace

// ---------------------------------------------------------------------------
TThreadSynchronisationObject::TThreadSynchronisationObject(std::u16string_view aDebugName)
    : fDebugName(aDebugName), fDebugId(TThreadManager::RegisterObject(this, fDebugName)) {}

// The UTF-8 name is converted once and then goes through the UTF-16 constructor, so registration
// happens in one place.
TThreadSynchronisationObject::TThreadSynchronisationObject(std::string_view aDebugName)
    : TThreadSynchronisationObject(platform::Utf8ToUtf16(std::string(aDebugName))) {}

// ---------------------------------------------------------------------------
TCriticalSection::TCriticalSection(std::u16string_view aDebugName) : TThreadSynchronisationObject(aDebugName) {}
TCriticalSection::TCriticalSection(std::string_view aDebugName) : TThreadSynchronisationObject(aDebugName) {}

TCriticalSection::~TCriticalSection() {
  try {
    CheckReleased();
  } catch (const Exception& e) {
    exceptionrecorder::HandleCaughtException(e, "TCriticalSection.Destroy");
    // The holder gives the lock up so that it is free when it is destroyed
    // (its recursion lives in the count alone: one leave undoes them all).
    if (IsOwner()) {
      // Count and owner are cleared before Leave, because only the holder may write them, and only
      // while it holds fLock; a single Leave suffices because the plain lock was entered only
      // once.
      fLockCount.store(0, std::memory_order_relaxed);
      fOwner.store(0, std::memory_order_relaxed);
      fLock.Leave();
    }
  }
  // Reported whether or not the section was still held.
  ReportWaitState(TThreadExWaitState::wsRunning, false, kDestroying, 0);
}

void TCriticalSection::CheckReleased() const {
  if (fLockCount.load(std::memory_order_relaxed) > 0) {
    RaiseOwn(SafeFormat("Destroy: Critical section was not released! (%s)", DebugName()));
  }
}

// Reached only when the caller is not the holder, so the count read after Enter is 0 and the
// stored count becomes 1; the registry shows the thread blocked from before Enter until it holds
// the lock.
ZVF_NO_THREAD_SAFETY_ANALYSIS void TCriticalSection::AcquireWaiting(uint32_t aSelf) {
  ReportWaitState(TThreadExWaitState::wsBlocked, true, kAcquiring, -1);
  fLock.Enter();
  fOwner.store(aSelf, std::memory_order_relaxed);
  const int32_t count = fLockCount.load(std::memory_order_relaxed) + 1;
  fLockCount.store(count, std::memory_order_relaxed);
  ReportWaitState(TThreadExWaitState::wsRunning, true, kAcquiredText, count);
}

// A holder enters again by counting; any other thread makes one non-blocking enter. Only the
// manager hears of it, because nothing waited.
ZVF_NO_THREAD_SAFETY_ANALYSIS bool TCriticalSection::TryAcquire() {
  const uint32_t self = platform::CurrentThreadId();
  if (fOwner.load(std::memory_order_relaxed) != self) {
    if (!fLock.TryEnter()) return false;
    fOwner.store(self, std::memory_order_relaxed);
  }
  const int32_t count = fLockCount.load(std::memory_order_relaxed) + 1;
  fLockCount.store(count, std::memory_order_relaxed);
  ReportToManager(TThreadExWaitState::wsRunning, true, kAcquiredText, count);
  return true;
}

void TCriticalSection::RaiseReleaseByNonOwner() const {
  // Free, or held by another thread (whose id the owner field then shows).
  if (fOwner.load(std::memory_order_relaxed) != 0) {
    RaiseOwn("Release: Thread not owning the section is trying to release it!");
  }
  RaiseOwn("Release: Thread is trying to release an unlocked section!");
  __builtin_unreachable();  // RaiseOwn always throws (every override does)
}

bool TCriticalSection::CallerAcquired() const noexcept { return IsOwner(); }

// ---------------------------------------------------------------------------
TEventObject::TEventObject(std::u16string_view aDebugName, bool aInitialState, bool aAutoReset)
    : TThreadSynchronisationObject(aDebugName),
      fAutoReset(aAutoReset),
      fHandle(platform::EventCreate(!aAutoReset, aInitialState)) {
  if (fHandle == platform::kNoHandle) {
    RaiseOwn(SafeFormat("Create: Failed to create event: %s", platform::ErrorText(platform::LastError())));
  }
}

TEventObject::TEventObject(std::string_view aDebugName, bool aInitialState, bool aAutoReset)
    : TEventObject(platform::Utf8ToUtf16(std::string(aDebugName)), aInitialState, aAutoReset) {}

TEventObject::~TEventObject() {
  platform::HandleClose(fHandle);
  ReportWaitState(TThreadExWaitState::wsRunning, false, kDestroying, 0);
}

void TEventObject::Signal() {
  ReportWaitState(TThreadExWaitState::wsRunning, true, kSignalling, 0);
  platform::EventSet(fHandle);
}

void TEventObject::Reset() { platform::EventReset(fHandle); }

// A zero-millisecond wait that succeeds only when the event is already set.
bool TEventObject::IsSignalled() { return platform::WaitOne(fHandle, 0) == platform::kWaitObject0; }

bool TEventObject::WaitFor(uint32_t uTimeOut) {
  ReportWaitState(TThreadExWaitState::wsBlocked, true, kWaiting, -1);
  const uint32_t result = platform::WaitOne(fHandle, uTimeOut);
  // Kept for LastResult, so a caller can tell a time-out from a failure after WaitFor returns
  // false.
  fLastResult.store(result, std::memory_order_relaxed);
  ReportWaitState(TThreadExWaitState::wsRunning, true, kNoMoreWaiting, 0);
  return result == platform::kWaitObject0;
}

// ---------------------------------------------------------------------------
TObjectHandleList::TObjectHandleList(std::u16string_view aDebugName)
    : TThreadSynchronisationObject(aDebugName), fHandlesLock(HandlesLockName(this)) {}

TObjectHandleList::TObjectHandleList(std::string_view aDebugName)
    : TThreadSynchronisationObject(aDebugName), fHandlesLock(HandlesLockName(this)) {}

void TObjectHandleList::Add(platform::Handle aObjectHandle) {
  std::lock_guard<TCriticalSection> guard(fHandlesLock);
  // The list is full before the store; the count grows only after the slot is written.
  if (fCount == kMaxHandles) RaiseOwn(SafeFormat("Add: Cannot handle more than %d event objects", 64));
  fHandles[fCount] = aObjectHandle;
  ++fCount;
}

bool TObjectHandleList::WaitFor(uint32_t& aIndex, uint32_t aTimeOut) {
  // Because the lock is kept through the OS wait, Add, Clear and GetHandle from other threads
  // block until this wait ends.
  std::lock_guard<TCriticalSection> guard(fHandlesLock);  // kept for the whole wait
  if (fCount == 0) RaiseOwn("WaitFor: List is empty");
  ReportWaitState(TThreadExWaitState::wsBlocked, true, kWaiting, -1);
  aIndex = platform::WaitAny(fHandles, fCount, aTimeOut);
  ReportWaitState(TThreadExWaitState::wsRunning, true, kDoneWaiting, 0);
  // The result is the index of the signalled handle only when it is below the platform limit;
  // time-out and failure codes lie above it.
  return aIndex < platform::kMaxWaitObjects;
}

bool TObjectHandleList::WaitFor(uint32_t aTimeOut) {
  uint32_t index = 0;
  return WaitFor(index, aTimeOut);
}

bool TObjectHandleList::WaitForAll(uint32_t aTimeOut) {
  std::lock_guard<TCriticalSection> guard(fHandlesLock);
  if (fCount == 0) RaiseOwn("WaitFor: List is empty");
  ReportWaitState(TThreadExWaitState::wsBlocked, true, kWaitingForAll, -1);
  const uint32_t result = platform::WaitAll(fHandles, fCount, aTimeOut);
  // Selects the report text: a result at or above the limit ends with "Done waiting (timeout)".
  const bool signalled = result < platform::kMaxWaitObjects;
  ReportWaitState(TThreadExWaitState::wsRunning, true, signalled ? kDoneWaiting : kDoneWaitingTimeout, 0);
  return signalled;
}

platform::Handle TObjectHandleList::GetHandle(uint32_t aIndex) {
  std::lock_guard<TCriticalSection> guard(fHandlesLock);
  if (aIndex >= fCount) RaiseOwn(SafeFormat("GetHandle: List index out of bounds \"%u\"", aIndex));
  return fHandles[aIndex];
}

void TObjectHandleList::Clear() {
  std::lock_guard<TCriticalSection> guard(fHandlesLock);
  // Only the count is reset; slots beyond it are never read again and will be overwritten by the
  // next Add.
  fCount = 0;
}

uint32_t TObjectHandleList::Count() {
  std::lock_guard<TCriticalSection> guard(fHandlesLock);
  return fCount;
}

// ---------------------------------------------------------------------------
TEventObjectList::TEventObjectList(std::u16string_view aDebugName) : TObjectHandleList(aDebugName) {}
TEventObjectList::TEventObjectList(std::string_view aDebugName) : TObjectHandleList(aDebugName) {}

void TEventObjectList::Add(TEventObject* aEventObject) {
  if (aEventObject == nullptr) RaiseOwn("Add: No event object");
  // The lock is held across Count and the base Add (both take it again, which the recursive
  // section allows), so the event's slot always matches its handle's slot. If the base Add raises
  // because the list is full, fEvents is not written.
  std::lock_guard<TCriticalSection> guard(fHandlesLock);
  const uint32_t index = Count();
  TObjectHandleList::Add(aEventObject->Handle());
  fEvents[index] = aEventObject;
}

bool TEventObjectList::WaitFor(TEventObject*& aEventObject, uint32_t aTimeOut) {
  // Held so that the fEvents lookup uses the same list that the wait used.
  std::lock_guard<TCriticalSection> guard(fHandlesLock);
  uint32_t index = 0;
  if (!TObjectHandleList::WaitFor(index, aTimeOut)) return false;
  aEventObject = fEvents[index];
  return true;
}

// ---------------------------------------------------------------------------
TCustomMutex::TCustomMutex(std::u16string_view aDebugName) : TThreadSynchronisationObject(aDebugName) {}

TCustomMutex::~TCustomMutex() {
  try {
    CheckReleased();
  } catch (const Exception& e) {
    exceptionrecorder::HandleCaughtException(e, "TCustomMutex.Destroy");
    // Hand back what the destroying thread itself holds, so that the mutex is
    // not left owned (abandoned) behind a closed handle.
    if (platform::MutexAcquire(fHandle, false) == platform::kWaitObject0) {
      for (int32_t i = fLockCount.load(std::memory_order_relaxed); i > 0; --i) platform::MutexRelease(fHandle);
      platform::MutexRelease(fHandle);
    }
  }
  // Closed in every case, whether the mutex was released or not.
  platform::HandleClose(fHandle);
}

void TCustomMutex::CheckReleased() const {
  const int32_t count = fLockCount.load(std::memory_order_relaxed);
  if (count > 0) RaiseOwn(SafeFormat("Destroy: Mutex was not released! %d", count));
}

bool TCustomMutex::AcquireOnce(bool aWait) {
  const uint32_t result = platform::MutexAcquire(fHandle, aWait);
  // An abandoned mutex is given straight back, so fLockCount never counts an ownership that came
  // from a vanished owner.
  if (result == platform::kWaitAbandoned0) {
    // Ownership was granted with the previous owner gone: give it back rather
    // than keep a mutex this object never counted.
    platform::MutexRelease(fHandle);
    return false;
  }
  return result == platform::kWaitObject0;
}

void TCustomMutex::ReleaseOnce() {
  if (!platform::MutexRelease(fHandle)) {
    RaiseOwn(SafeFormat("Release: Failed to release mutex: %s", platform::ErrorText(platform::LastError())));
  }
}

void TCustomMutex::Acquire() {
  // The count rises only after the kernel granted ownership, so only the owner ever writes it.
  if (!AcquireOnce(true)) RaiseOwn("Aquire: Failed to aquire mutex");
  fLockCount.store(fLockCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool TCustomMutex::TryAcquire() {
  if (!AcquireOnce(false)) return false;
  fLockCount.store(fLockCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return true;
}

void TCustomMutex::Release() {
  // The probe fails when another thread owns the mutex. On a free mutex it succeeds with a count
  // of 0, so it is handed back before the error is raised.
  if (!AcquireOnce(false)) RaiseOwn("Release: Thread not owning the mutex is trying to release it!");
  const int32_t count = fLockCount.load(std::memory_order_relaxed);
  if (count == 0) {
    ReleaseOnce();
    RaiseOwn("Release: Thread is trying to release an unlocked mutex!");
  }
  // With a count of 1, the probe brings the kernel recursion to 2; the count is stored as 0, and
  // the two releases below bring the kernel recursion back to 0.
  fLockCount.store(count - 1, std::memory_order_relaxed);
  ReleaseOnce();  // the probe
  ReleaseOnce();  // the acquisition
}

bool TCustomMutex::CallerAcquired() {
  // The probe fails when another thread owns the mutex. On a free mutex it succeeds, and the count
  // of 0 answers false; the probe is always released.
  if (!AcquireOnce(false)) return false;
  const bool held = fLockCount.load(std::memory_order_relaxed) > 0;
  ReleaseOnce();
  return held;
}

// ---------------------------------------------------------------------------
TNamedMutex::TNamedMutex(const std::u16string& aName) : TNamedMutex(aName, aName) {}

TNamedMutex::TNamedMutex(const std::u16string& aName, std::u16string_view aDebugName) : TCustomMutex(aDebugName) {
  const platform::MutexCreateResult created = platform::MutexCreate(aName);
  // Access denied means the mutex exists but was made by another account; it is opened instead,
  // and this process is not its first instance.
  if (created.handle == platform::kNoHandle && created.error == platform::kErrorAccessDenied) {
    // Created by another account: open it for waiting only.
    const platform::MutexCreateResult opened = platform::MutexOpen(aName);
    if (opened.handle == platform::kNoHandle) {
      RaiseOwn(SafeFormat("Create: Failed to create mutex: %s", platform::ErrorText(opened.error)));
    }
    fHandle = opened.handle;
    fFirstInstance = false;
    return;
  }
  fHandle = created.handle;
  // Creation also succeeds on an existing mutex, and reports that through the already-exists
  // error, so FirstInstance is false in that case.
  fFirstInstance = created.error != platform::kErrorAlreadyExists;
}
