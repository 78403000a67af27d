// The platform layer: the only door from the library to the operating system.
//
// Everything outside src/platform/ reaches the OS through these declarations;
// src/platform/win32/ implements them with the real Win32 calls and
// src/platform/posix/ with our own layer (eventfd + poll, pthreads, flock).
// Both sides keep the Win32 meanings: wait results, "lowest signalled index
// wins", recursive critical sections, error codes of GetLastError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/exclusivelock.h"
#include "platform/threadid.h"
#include "platform/threadsafety.h"

namespace platform {

// An opaque kernel object: a HANDLE on Windows, a pointer to the layer's own
// object on POSIX. Never dereferenced outside the platform layer.
using Handle = void*;
inline constexpr Handle kNoHandle = nullptr;

// ---------------------------------------------------------------------------
// Wait results (the Win32 values, on both platforms).
inline constexpr uint32_t kWaitObject0 = 0x00000000;
inline constexpr uint32_t kWaitAbandoned0 = 0x00000080;
inline constexpr uint32_t kWaitTimeout = 0x00000102;  // 258
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
// The most handles one multi-object wait takes.
inline constexpr uint32_t kMaxWaitObjects = 64;

// Error codes (Win32 values) the library looks at by number.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorMoreData = 234;

// ---------------------------------------------------------------------------
// What a fallible call gives back: its value, or the error that says why there
// is none (a Win32 code on both platforms), in one piece, not a sentinel
// value and a later LastError().
template <class T>
struct Result {
  T value{};
  uint32_t error = kErrorSuccess;
  bool Ok() const noexcept { return error == kErrorSuccess; }
  static Result Failed(uint32_t aError) { return Result{T{}, aError}; }
};

// ---------------------------------------------------------------------------
// Events. Auto-reset events release one waiter per Set; manual-reset events
// stay signalled until Reset.
Handle EventCreate(bool aManualReset, bool aInitialState);
bool EventSet(Handle aEvent);
bool EventReset(Handle aEvent);

// Closes any handle of this layer (event, mutex, thread). Null is ignored.
void HandleClose(Handle aHandle);

// Waits for one object. Returns kWaitObject0, kWaitTimeout or kWaitFailed.
uint32_t WaitOne(Handle aHandle, uint32_t aTimeoutMs);
// Waits until any of aCount objects is signalled; returns kWaitObject0 + the
// lowest signalled index, kWaitTimeout or kWaitFailed. Auto-reset events are
// consumed only at the index returned. aCount must be 1..kMaxWaitObjects.
uint32_t WaitAny(const Handle* aHandles, uint32_t aCount, uint32_t aTimeoutMs);
// Waits until all aCount objects are signalled at once; returns kWaitObject0,
// kWaitTimeout or kWaitFailed.
uint32_t WaitAll(const Handle* aHandles, uint32_t aCount, uint32_t aTimeoutMs);

// ---------------------------------------------------------------------------
// A recursive in-process lock (CRITICAL_SECTION on Windows, a recursive
// pthread mutex on POSIX). Not copyable; no owner bookkeeping of its own.
class ZVF_CAPABILITY("mutex") CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() ZVF_ACQUIRE();
  bool TryEnter() ZVF_TRY_ACQUIRE(true);
  void Leave() ZVF_RELEASE();

 private:
  alignas(16) unsigned char fStorage[64];
};

// ExclusiveLock, the plain in-process lock under TCriticalSection, has its
// own header (its fast path is inline): platform/exclusivelock.h.

// RAII holder for a platform critical section.
class ZVF_SCOPED_CAPABILITY CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSection& aSection) ZVF_ACQUIRE(aSection) : fSection(aSection) { fSection.Enter(); }
  ~CriticalSectionGuard() ZVF_RELEASE() { fSection.Leave(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CriticalSection& fSection;
};

// ---------------------------------------------------------------------------
// Named mutexes. On Windows the kernel mutex "Global\X" or "X"; on POSIX the
// lock file <runtime>/mutex/X, held with flock while any handle is open.
struct MutexCreateResult {
  Handle handle = kNoHandle;
  uint32_t error = kErrorSuccess;  // kErrorAlreadyExists when it existed before
};
// MutexCreate and MutexOpen refuse (kErrorAccessDenied) on POSIX when the
// lock-file directory, or the runtime directory above it, is not ours alone.
// Creates (or opens, when it exists) a named mutex that every account may open
// and wait on but not take over; aName empty makes an unnamed mutex.
MutexCreateResult MutexCreate(const std::u16string& aName);
// Opens an existing named mutex for waiting only; kNoHandle and the error
// (kErrorFileNotFound when nobody holds it) otherwise.
MutexCreateResult MutexOpen(const std::u16string& aName);
// Acquires the mutex (recursively, owned by the calling thread). aWait false
// tries once without waiting.
// kWaitAbandoned0 when the previous owner (a thread, or a whole process)
// ended while owning it: the caller owns it now, as with kWaitObject0.
uint32_t MutexAcquire(Handle aMutex, bool aWait);  // a wait result
bool MutexRelease(Handle aMutex);

// ---------------------------------------------------------------------------
// Threads.
using ThreadProc = void (*)(void* aArg);
struct ThreadStartResult {
  Handle handle = kNoHandle;
  uint32_t id = 0;
};
// Starts a thread running aProc(aArg). The handle is waitable (signalled when
// the thread ends) and must be closed with HandleClose after the thread ended.
ThreadStartResult ThreadStart(ThreadProc aProc, void* aArg);
// CurrentThreadId: platform/threadid.h.
uint32_t CurrentProcessId();
// Names the calling thread for debuggers (POSIX keeps the first 15 bytes).
void SetCurrentThreadName(const std::string& aName);
// The id of the thread that loaded the library, or 0 when unknown.
uint32_t MainThreadId();
void SleepMs(uint32_t aMilliseconds);
// The component-object runtime on the calling thread (Windows: CoInitialize;
// elsewhere nothing to do). ComUninitialize only after a true ComInitialize.
bool ComInitialize();
void ComUninitialize();

// ---------------------------------------------------------------------------
// Processes.
// The full path of the running program (UTF-8), or empty when unknown.
std::string CurrentExecutablePath();
// Runs aExecutable with aArgs (no shell, no inherited handles), waits at most
// aTimeoutMs and returns its exit code; kProcessRunFailed when it could not be
// started, kProcessRunTimedOut (after killing it) when it did not end in time.
inline constexpr int kProcessRunFailed = -1;
inline constexpr int kProcessRunTimedOut = -2;
int ProcessRun(const std::string& aExecutable, const std::vector<std::string>& aArgs, uint32_t aTimeoutMs);
// Ends the calling process at once with aExitCode: no exit handlers, no static
// destructors, no unloading (the other threads may be anywhere).
[[noreturn]] void ProcessTerminate(uint32_t aExitCode);

// ---------------------------------------------------------------------------
// Clocks.
uint32_t TickCount();        // milliseconds, wraps like GetTickCount
uint64_t TickCount64();      // milliseconds, monotonic
// TickCount at the system timer's resolution (a few milliseconds, as
// GetTickCount has anyway), for checks made once per item of a long loop:
// POSIX reads the coarse clock, a few times cheaper than the exact one.
uint32_t CoarseTickCount();
int64_t HighResCounter();    // QueryPerformanceCounter units
int64_t HighResFrequency();  // counts per second
// Wall clock in milliseconds since 1970-01-01 UTC, cheap enough for every lock.
int64_t WallClockMs();

struct LocalDateTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalDateTime ToLocalDateTime(int64_t aWallClockMs);

// ---------------------------------------------------------------------------
// Errors.
uint32_t LastError();
void SetLastError(uint32_t aError);
// The system's text for an error code (UTF-8, no trailing line break).
std::string ErrorText(uint32_t aError);

// ---------------------------------------------------------------------------
// Text conversion between the UTF-16 of the wire and the UTF-8 of diagnostics.
std::string Utf16ToUtf8(const std::u16string& aText);
std::u16string Utf8ToUtf16(const std::string& aText);

}  // namespace platform
