// Events, waits, critical sections, threads, clocks and error texts on Windows:
// thin wrappers over kernel32.
#include <windows.h>

#include <cstdint>
#include <new>
#include <string>

#include "platform/dynlib.h"
#include "platform/platform.h"

namespace platform {

// CriticalSection builds the CRITICAL_SECTION by placement new inside fStorage; the build fails
// here if the structure outgrows 64 bytes.
static_assert(sizeof(CRITICAL_SECTION) <= 64, "CriticalSection storage too small");

namespace {
HANDLE H(Handle aHandle) { return static_cast<HANDLE>(aHandle); }
// std::launder is needed to reach the object placement new built inside the byte array through a
// pointer to that array.
CRITICAL_SECTION* AsSection(unsigned char* aStorage) {
  return std::launder(reinterpret_cast<CRITICAL_SECTION*>(aStorage));
}
// The thread that ran the library's static initialisers (DLL load).
const uint32_t gLoadingThreadId = GetCurrentThreadId();
}  // namespace

// An unnamed event with default security; a failure returns CreateEventW's null.
Handle EventCreate(bool aManualReset, bool aInitialState) {
  return CreateEventW(nullptr, aManualReset ? TRUE : FALSE, aInitialState ? TRUE : FALSE, nullptr);
}
bool EventSet(Handle aEvent) { return SetEvent(H(aEvent)) != FALSE; }
bool EventReset(Handle aEvent) { return ResetEvent(H(aEvent)) != FALSE; }
// Closing kNoHandle does nothing, so a handle that was never opened may still be passed here.
void HandleClose(Handle aHandle) {
  if (aHandle != kNoHandle) CloseHandle(H(aHandle));
}

uint32_t WaitOne(Handle aHandle, uint32_t aTimeoutMs) { return WaitForSingleObject(H(aHandle), aTimeoutMs); }

// Waits until any handle is signalled; the result is WAIT_OBJECT_0 plus the index of the first
// signalled handle, or a time-out or failure code. A zero or too large count returns kWaitFailed
// without calling the kernel.
uint32_t WaitAny(const Handle* aHandles, uint32_t aCount, uint32_t aTimeoutMs) {
  if (aCount == 0 || aCount > kMaxWaitObjects) return kWaitFailed;
  return WaitForMultipleObjects(aCount, reinterpret_cast<const HANDLE*>(aHandles), FALSE, aTimeoutMs);
}

// As WaitAny, but returns only when every handle is signalled at once.
uint32_t WaitAll(const Handle* aHandles, uint32_t aCount, uint32_t aTimeoutMs) {
  if (aCount == 0 || aCount > kMaxWaitObjects) return kWaitFailed;
  return WaitForMultipleObjects(aCount, reinterpret_cast<const HANDLE*>(aHandles), TRUE, aTimeoutMs);
}

// Placement new starts the object's lifetime in fStorage before InitializeCriticalSection fills
// it.
CriticalSection::CriticalSection() { InitializeCriticalSection(new (fStorage) CRITICAL_SECTION); }
CriticalSection::~CriticalSection() { DeleteCriticalSection(AsSection(fStorage)); }
ZVF_NO_THREAD_SAFETY_ANALYSIS void CriticalSection::Enter() { EnterCriticalSection(AsSection(fStorage)); }
// Returns at once; true means the calling thread now owns the section and must Leave it.
ZVF_NO_THREAD_SAFETY_ANALYSIS bool CriticalSection::TryEnter() { return TryEnterCriticalSection(AsSection(fStorage)) != FALSE; }
ZVF_NO_THREAD_SAFETY_ANALYSIS void CriticalSection::Leave() { LeaveCriticalSection(AsSection(fStorage)); }

static_assert(sizeof(SRWLOCK) <= 48, "ExclusiveLock storage too small");

namespace {
SRWLOCK* AsSrwLock(unsigned char* aStorage) { return std::launder(reinterpret_cast<SRWLOCK*>(aStorage)); }
}  // namespace

// An SRW lock in exclusive mode: no kernel object, one interlocked operation
// each way when uncontended.
ExclusiveLock::ExclusiveLock() { InitializeSRWLock(new (fStorage) SRWLOCK); }
ExclusiveLock::~ExclusiveLock() = default;  // an SRW lock holds nothing to free
ZVF_NO_THREAD_SAFETY_ANALYSIS void ExclusiveLock::Enter() { AcquireSRWLockExclusive(AsSrwLock(fStorage)); }
ZVF_NO_THREAD_SAFETY_ANALYSIS bool ExclusiveLock::TryEnter() { return TryAcquireSRWLockExclusive(AsSrwLock(fStorage)) != FALSE; }
ZVF_NO_THREAD_SAFETY_ANALYSIS void ExclusiveLock::Leave() { ReleaseSRWLockExclusive(AsSrwLock(fStorage)); }

namespace {
struct ThreadStartArgs {
  ThreadProc proc;
  void* arg;
};
// The thread copies its start arguments and frees the heap block before running proc, so ownership
// of the block passes to the new thread once CreateThread succeeds.
DWORD WINAPI ThreadTrampoline(LPVOID aArg) {
  ThreadStartArgs args = *static_cast<ThreadStartArgs*>(aArg);
  delete static_cast<ThreadStartArgs*>(aArg);
  args.proc(args.arg);
  return 0;
}
}  // namespace

ThreadStartResult ThreadStart(ThreadProc aProc, void* aArg) {
  ThreadStartResult result;
  auto* args = new ThreadStartArgs{aProc, aArg};
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ThreadTrampoline, args, 0, &id);
  if (thread == nullptr) {
    // With no thread to free the arguments they are freed here, and the result stays default.
    delete args;
    return result;
  }
  result.handle = thread;
  result.id = id;
  // From now on code of this module may run on a thread nobody waits for.
  PinOwnModule();
  return result;
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }
uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

void SetCurrentThreadName(const std::string& aName) {
  // SetThreadDescription exists from Windows 10 1607 on; look it up at run time.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // The static is resolved once, on the first call; a null pointer means the function is absent
  // and naming is skipped without error.
  static const auto setDescription = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (setDescription != nullptr) {
    const std::u16string wide = Utf8ToUtf16(aName);
    setDescription(GetCurrentThread(), reinterpret_cast<PCWSTR>(wide.c_str()));
  }
}

// Returns the thread recorded during static initialisation, which need not be the process's first
// thread.
uint32_t MainThreadId() { return gLoadingThreadId; }
void SleepMs(uint32_t aMilliseconds) { Sleep(aMilliseconds); }

// GetTickCount wraps to zero after about 49.7 days, so spans need unsigned differences;
// TickCount64 does not wrap.
uint32_t TickCount() { return GetTickCount(); }
uint32_t CoarseTickCount() { return GetTickCount(); }
uint64_t TickCount64() { return GetTickCount64(); }
// Counts in units of HighResFrequency: seconds elapsed = (b - a) / HighResFrequency().
int64_t HighResCounter() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}
int64_t HighResFrequency() {
  LARGE_INTEGER value;
  QueryPerformanceFrequency(&value);
  return value.QuadPart;
}
int64_t WallClockMs() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // FILETIME splits a 64-bit count of 100 ns ticks into two 32-bit halves.
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000ULL) - 11644473600000LL;  // 100 ns since 1601 -> ms since 1970
}

LocalDateTime ToLocalDateTime(int64_t aWallClockMs) {
  // The inverse of WallClockMs: 0 ms becomes 116444736000000000 ticks, the FILETIME of 1970-01-01
  // 00:00 UTC.
  const uint64_t ticks = static_cast<uint64_t>(aWallClockMs + 11644473600000LL) * 10000ULL;
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  FILETIME local;
  SYSTEMTIME st{};
  // FileTimeToLocalFileTime applies the current time-zone bias, including daylight saving as it is
  // now, not as it was at aWallClockMs.
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

uint32_t LastError() { return GetLastError(); }
void SetLastError(uint32_t aError) { ::SetLastError(aError); }

std::string ErrorText(uint32_t aError) {
  wchar_t* buffer = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text with LocalAlloc, so it must
  // be released with LocalFree once copied.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, aError, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  // A code the system has no text for yields e.g. "Unknown error 12345".
  if (n == 0 || buffer == nullptr) return "Unknown error " + std::to_string(aError);
  // n counts characters without the terminator; system messages usually end in CR LF, which the
  // loop below trims along with trailing spaces.
  std::u16string text(reinterpret_cast<const char16_t*>(buffer), n);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
  return Utf16ToUtf8(text);
}

}  // namespace platform
