#include "threading/threadex.h"

#include <deque>
#include <exception>
#include <vector>

#include "debug/exceptionrecorder.h"
#include "threading/threadmanager.h"

namespace {

// The sub-thread the calling thread runs on (set by the body, never changed).
thread_local TSubThread* tCurrentSubThread = nullptr;

std::u16string Hex8(uint32_t aValue) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text(8, u'0');
  for (int i = 7; i >= 0; --i, aValue >>= 4) text[static_cast<size_t>(i)] = kDigits[aValue & 0xF];
  return text;
}

bool OnMainThread() {
  const uint32_t main = platform::MainThreadId();
  return main != 0 && platform::CurrentThreadId() == main;
}

// ---------------------------------------------------------------------------
// The main thread's queue of synchronized calls. A caller queues a request,
// wakes the main thread (fWake) and waits on the request's own event; the
// main thread runs the requests in CheckSynchronize (from TThreadEx::WaitFor
// or the host's main loop).
struct TSyncRequest {
  const TThreadMethod* fMethod;
  std::exception_ptr fError;  // written by the main thread before fDone is set
  platform::Handle fDone;     // auto reset
};

class TSyncQueue {
 public:
  TSyncQueue() : fWake(platform::EventCreate(false, false)) {}

  platform::Handle Wake() const noexcept { return fWake; }

  // Runs aMethod on the main thread; raises what it raised.
  void Run(const TThreadMethod& aMethod) {
    TSyncRequest request{&aMethod, nullptr, platform::EventCreate(false, false)};
    if (request.fDone == platform::kNoHandle) {
      throw EThreadExException("Synchronize: Failed to create an event: " + platform::ErrorText(platform::LastError()));
    }
    {
      platform::CriticalSectionGuard guard(fLock);
      fPending.push_back(&request);
    }
    platform::EventSet(fWake);
    platform::WaitOne(request.fDone, platform::kInfinite);
    platform::HandleClose(request.fDone);
    if (request.fError) std::rethrow_exception(request.fError);
  }

  // Main thread only: runs every queued request, outside the lock.
  bool RunPending() {
    std::deque<TSyncRequest*> batch;
    {
      platform::CriticalSectionGuard guard(fLock);
      batch.swap(fPending);
    }
    for (TSyncRequest* request : batch) {
      try {
        (*request->fMethod)();
      } catch (...) {
        request->fError = std::current_exception();
      }
      platform::EventSet(request->fDone);  // the request may be gone after this
    }
    return !batch.empty();
  }

 private:
  platform::CriticalSection fLock;
  std::deque<TSyncRequest*> fPending;  // guarded by fLock; queued by any thread, run by the main thread
  platform::Handle fWake;              // auto reset; set when a request was queued
};

// Never destroyed: a thread may still synchronize while the process ends.
TSyncQueue& SyncQueue() {
  static TSyncQueue* sQueue = new TSyncQueue();
  return *sQueue;
}

// The component-object runtime for the life of a scope (also on exceptions).
class TComScope {
 public:
  explicit TComScope(bool aNeeded) : fInitialized(aNeeded && platform::ComInitialize()) {}
  ~TComScope() {
    if (fInitialized) platform::ComUninitialize();
  }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

 private:
  const bool fInitialized;
};

}  // namespace

// ---------------------------------------------------------------------------
TSubThread::~TSubThread() {
  if (fHandle != platform::kNoHandle) {
    platform::WaitOne(fHandle, platform::kInfinite);
    platform::HandleClose(fHandle);
  }
}

uint32_t TSubThread::Start() {
  const platform::ThreadStartResult started = platform::ThreadStart(&TSubThread::Run, this);
  fHandle = started.handle;
  return started.id;
}

TSubThread* TSubThread::Current() noexcept { return tCurrentSubThread; }

void TSubThread::Run(void* aSelf) { static_cast<TSubThread*>(aSelf)->Body(); }

void TSubThread::Body() noexcept {
  tCurrentSubThread = this;
  TThreadEx& thread = *fThreadEx;
  threading::TThreadList& registry = threading::TThreadList::Instance();
  const uint32_t id = platform::CurrentThreadId();
  std::exception_ptr error;
  try {
    platform::SetCurrentThreadName(platform::Utf16ToUtf8(thread.fName));
    TThreadManager::RegisterThread(id, thread.fName);
    registry.AddThread(this, id, thread.fName);
    const bool terminated = thread.Terminated();  // blocks until started (or terminated)
    thread.ReportToManager(TThreadExWaitState::wsInitializing, true, "Runnable");
    registry.SetThreadState(id, TThreadExWaitState::wsInitializing, u"Runnable");
    if (!terminated) {
      registry.SetThreadState(id, TThreadExWaitState::wsRunning, u"Running");
      TComScope com(fNeedsCom);
      thread.Execute();
    }
  } catch (...) {
    error = std::current_exception();
  }
  try {
    // The flag itself: Terminated() would block a thread that paused itself.
    if (!thread.fTerminated.load(std::memory_order_acquire)) {
      thread.ReportToManager(TThreadExWaitState::wsFinished, true, "Finished");
      registry.SetThreadState(id, TThreadExWaitState::wsFinished, u"Finished");
    }
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        exceptionrecorder::StoreInfo(SafeFormat("TSubThread.Execute Exception %d", static_cast<int64_t>(platform::TickCount())),
                                     SafeFormat("%s: %s", ExceptionClassName(e), e.what()));
      } catch (...) {
        // Not of the exception class: ended quietly like any other.
      }
    }
  } catch (...) {
    // Recording failed (out of memory): the thread still ends quietly.
  }
  if (error) {
    thread.fTerminated.store(true, std::memory_order_release);
    platform::EventSet(thread.fSleepEvent);
  }
  // Finished before the event, so a woken waiter sees it.
  thread.fFinished.store(true, std::memory_order_release);
  platform::EventSet(thread.fTermEvent);
}

// ---------------------------------------------------------------------------
TThreadEx::TThreadEx(std::u16string_view aName, bool aSuspended, bool aNeedsCom)
    : fName(aName),
      fSleepEvent(platform::EventCreate(true, false)),
      fTermEvent(platform::EventCreate(true, false)),
      fSuspended(aSuspended) {
  if (fSleepEvent == platform::kNoHandle || fTermEvent == platform::kNoHandle) {
    const std::string reason = platform::ErrorText(platform::LastError());
    platform::HandleClose(fSleepEvent);
    platform::HandleClose(fTermEvent);
    RaiseError("Create: Failed to create an event: %s", reason);
  }
  // The id first: the body reports with it and may run as soon as it starts.
  fId = TThreadManager::RegisterObject(this, u"[Self]");
  fOsThread = std::make_unique<TSubThread>(this, aNeedsCom);
  fThreadId = fOsThread->Start();
  if (fThreadId == 0) {
    const std::string reason = platform::ErrorText(platform::LastError());
    fOsThread.reset();
    platform::HandleClose(fSleepEvent);
    platform::HandleClose(fTermEvent);
    RaiseError("Create: Failed to start the thread: %s", reason);
  }
}

TThreadEx::TThreadEx(std::string_view aName, bool aSuspended, bool aNeedsCom)
    : TThreadEx(platform::Utf8ToUtf16(std::string(aName)), aSuspended, aNeedsCom) {}

TThreadEx::~TThreadEx() {
  threading::TThreadList& registry = threading::TThreadList::Instance();
  ReportToManager(TThreadExWaitState::wsRunning, true, "Destroying...");
  registry.SetThreadState(fThreadId, TThreadExWaitState::wsRunning, u"Destroying...");
  if (!fTerminated.load(std::memory_order_acquire)) {
    LogFatal(std::string(ClassName()) + " is not yet terminated!! terminate TThreadEx before calling \"inherited Destroy\"!");
    Terminate();
  }
  // Also when it was terminated: the body may still be ending (on the main
  // thread this keeps synchronized calls running meanwhile).
  WaitFor();
  fOsThread.reset();  // waits for the OS thread itself
  platform::HandleClose(fTermEvent);
  platform::HandleClose(fSleepEvent);
  registry.SetThreadState(fThreadId, TThreadExWaitState::wsTerminated, u"Destroyed");
}

void TThreadEx::ReportToManager(TThreadExWaitState aState, bool aActive, const char* aText) const noexcept {
  TThreadManager::SetWaitState(fId, aState, this, aActive, aText, 0);
}

void TThreadEx::AfterConstruction() {
  if (!fSuspended) Start();
}

void TThreadEx::Start() { platform::EventSet(fSleepEvent); }

void TThreadEx::Pause() { platform::EventReset(fSleepEvent); }

bool TThreadEx::Running() const { return platform::WaitOne(fSleepEvent, 0) == platform::kWaitObject0; }

bool TThreadEx::Terminated() {
  if (tCurrentSubThread != nullptr && tCurrentSubThread->ThreadEx() == this) {
    platform::WaitOne(fSleepEvent, platform::kInfinite);
  }
  return fTerminated.load(std::memory_order_acquire);
}

void TThreadEx::Terminate() {
  if (fTerminated.load(std::memory_order_acquire)) {
    TerminatedAgain();
    return;
  }
  threading::TThreadList& registry = threading::TThreadList::Instance();
  ReportToManager(TThreadExWaitState::wsRunning, true, "Terminating");
  registry.SetThreadState(fThreadId, TThreadExWaitState::wsTerminating,
                          u"Terminating by " + Hex8(platform::CurrentThreadId()));
  if (fTerminated.exchange(true, std::memory_order_acq_rel)) {  // a concurrent Terminate won
    TerminatedAgain();
    return;
  }
  platform::EventSet(fSleepEvent);
  TerminatedSet();
  ReportToManager(TThreadExWaitState::wsTerminated, true, "You have been Terminated");
  registry.SetThreadState(fThreadId, TThreadExWaitState::wsTerminated, u"You have been Terminated");
}

void TThreadEx::TerminateAndWait() {
  Terminate();
  WaitFor();
}

bool TThreadEx::WaitFor(uint32_t uTimeOut) {
  if (!OnMainThread()) return platform::WaitOne(fTermEvent, uTimeOut) == platform::kWaitObject0;
  // The main thread: wake for the end of the body or for a queued
  // synchronized call, run the call, and wait on with the time that is left.
  TSyncQueue& queue = SyncQueue();
  const platform::Handle handles[2] = {fTermEvent, queue.Wake()};
  const uint64_t start = platform::TickCount64();
  for (;;) {
    uint32_t remaining = platform::kInfinite;
    if (uTimeOut != platform::kInfinite) {
      const uint64_t elapsed = platform::TickCount64() - start;
      remaining = elapsed >= uTimeOut ? 0 : static_cast<uint32_t>(uTimeOut - elapsed);
    }
    const uint32_t result = platform::WaitAny(handles, 2, remaining);
    if (result == platform::kWaitObject0) return true;
    if (result != platform::kWaitObject0 + 1) return false;  // time-out or failure
    queue.RunPending();
  }
}

bool TThreadEx::CheckSynchronize() {
  if (!OnMainThread()) return false;
  return SyncQueue().RunPending();
}

void TThreadEx::Synchronize(const TThreadMethod& aMethod, std::string_view aMethodName) {
  std::string name(aMethodName);
  if (name.empty()) {
    const void* code = &aMethod;
    if (auto* function = aMethod.target<void (*)()>()) code = reinterpret_cast<const void*>(*function);
    name = SafeFormat("0x%.8x", code);
  }
  if (platform::MainThreadId() == 0) RaiseError(std::string("Trying to call Synchronize from a DLL context?"));
  try {
    if (TSubThread* sub = tCurrentSubThread) {
      TThreadEx& thread = *sub->ThreadEx();
      threading::TThreadList& registry = threading::TThreadList::Instance();
      TThreadManager::SetWaitState(thread.fId, TThreadExWaitState::wsBlocked, &thread, true, "Synchronizing", -1);
      registry.SetThreadWaitState(true, "Synchronizing...");
      struct TUnblock {
        TThreadEx& thread;
        threading::TThreadList& registry;
        ~TUnblock() {
          TThreadManager::SetWaitState(thread.fId, TThreadExWaitState::wsRunning, &thread, false, "Synchronized", 0);
          registry.SetThreadWaitState(false, "Synchronized");
        }
      } unblock{thread, registry};
      SyncQueue().Run(aMethod);
    } else if (OnMainThread()) {
      LogError("Synchronize called on the main thread");
      aMethod();
    } else {
      SyncQueue().Run(aMethod);
    }
  } catch (const std::exception& e) {
    throw ESynchronizedException(SafeFormat("Synchronize (%s) raised an exception: %s", name, e.what()));
  } catch (...) {
    throw ESynchronizedException(SafeFormat("Synchronize (%s) raised an exception: %s", name, "Unknown exception"));
  }
}

// ---------------------------------------------------------------------------
TCrashInstance::TCrashInstance(std::u16string aError)
    : TThreadEx(std::u16string_view(u"TCrashInstance"), false, false), fError(std::move(aError)) {
  AfterConstruction();
}

TCrashInstance::~TCrashInstance() { TerminateAndWait(); }

void TCrashInstance::Execute() { throw Exception(platform::Utf16ToUtf8(fError)); }
