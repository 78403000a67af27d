#include "threading/threadpool_worker.h"

#include <exception>

#include "debug/exceptionrecorder.h"
#include "platform/addresswait.h"
#include "threading/threadlist.h"
#include "utils/garbagecollector.h"

namespace {

std::string EventName(const char* aField, const void* aWorker) {
  return SafeFormat("TPoolWorker.%s@%u", aField, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(aWorker)));
}

std::atomic<TPoolWorker::TReadyWindowHook> gReadyWindowHook{nullptr};

// On Linux a pool worker sleeps on the futex of its wake-up counter: no
// descriptor, no poll, no spinning (std::atomic::wait, used before, spun
// through sched_yield first: about two system calls per request of the
// request path went there). Elsewhere a worker sleeps on its own auto-reset
// event, which keeps a wake-up given before the wait began as the counter
// does (libstdc++'s emulated atomic wait, a table of waiters shared by all
// addresses, did not wake workers at their pool's termination under wine).

}  // namespace

void TPoolWorker::SetReadyWindowHookForTests(TReadyWindowHook aHook) noexcept {
  gReadyWindowHook.store(aHook, std::memory_order_release);
}

bool TPoolWorker::ReadyToCollect() const noexcept {
  return Status() == TPoolWorkerStatus::pwsReady && platform::WaitOne(fReady.Handle(), 0) == platform::kWaitObject0;
}

TPoolWorker::TPoolWorker(std::string_view aThreadName, uint32_t aWorkerId, TPoolJobSource* aSource)
    : TThreadEx(aThreadName, false, false),
      fBusy(EventName("fBusy", this), false, true),
      fSource(aSource),
      fReady(EventName("fReady", this), false, false),
      fWorkerId(aWorkerId) {
  AfterConstruction();
}

TPoolWorker::~TPoolWorker() {
  TerminateAndWait();
  if (fStatus.load(std::memory_order_acquire) != TPoolWorkerStatus::pwsIdle) {
    TGarbageCollectorInstance::FreeObject(fJob.exchange(nullptr, std::memory_order_acq_rel));
  }
}

void TPoolWorker::ProcessJob(TPoolJob* aJob) {
  fJob.store(aJob, std::memory_order_release);
  fStatus.store(TPoolWorkerStatus::pwsBusy, std::memory_order_release);
  fBusy.Signal();
}

TPoolJob* TPoolWorker::TakeFinishedJob() {
  fReady.Reset();
  TPoolJob* job = fJob.exchange(nullptr, std::memory_order_acq_rel);
  fStatus.store(TPoolWorkerStatus::pwsIdle, std::memory_order_release);
  return job;
}

void TPoolWorker::WakeInPool() noexcept {
  fWakeUps.fetch_add(1, std::memory_order_release);
#ifdef __linux__
  platform::AddressWakeOne(fWakeUps);
#else
  fBusy.Signal();
#endif
}

void TPoolWorker::TerminatedSet() {
  fStopping.store(true, std::memory_order_release);
  if (fSource != nullptr) {
    WakeInPool();
  } else {
    fBusy.Signal();
  }
}

void TPoolWorker::RunJob(TPoolJob* aJob) {
  // A raising job never stops the worker: the exception is recorded as
  // handled and the worker reports ready as usual.
  try {
    aJob->BeforeExecute(fWorkerId);
    aJob->Execute(fWorkerId);
    aJob->AfterExecute(fWorkerId);
  } catch (const std::exception& e) {
    exceptionrecorder::HandleCaughtException(e, "TPoolWorker.Execute");
  } catch (...) {
    // Not an exception object: nothing to record.
  }
  fJobsDone.fetch_add(1, std::memory_order_relaxed);
}

void TPoolWorker::ExecuteForSource() {
  // Nothing is asked of the pool before it wakes this worker: by then the
  // pool is complete, so no call reaches a pool still under construction,
  // and a worker whose thread starts late takes no job meant for another.
  // The counter as the worker last saw it (the futex sleep compares with it;
  // the event sleep of the other platforms needs no value).
  [[maybe_unused]] uint32_t seen = 0;
  while (!fStopping.load(std::memory_order_acquire)) {
    // Returns at once when a wake-up came after `seen` was read, also one
    // given after TakeJob found nothing and before this wait began.
    // Shown in the thread registry as an event wait would be: error reports
    // tell a sleeping worker from a stuck one.
    threading::TThreadList::Instance().SetThreadWaitState(true, "TPoolWorker: waiting for a job");
#ifdef __linux__
    // Returns now and then with nothing new (a signal): then TakeJob finds
    // nothing and the worker sleeps again.
    if (fWakeUps.load(std::memory_order_acquire) == seen) platform::AddressWait(fWakeUps, seen);
#else
    fBusy.WaitFor();
#endif
    threading::TThreadList::Instance().SetThreadWaitState(false, "TPoolWorker: woken");
    seen = fWakeUps.load(std::memory_order_acquire);
    for (;;) {
      if (fStopping.load(std::memory_order_acquire)) return;
      TPoolJob* job = fSource->TakeJob(*this);
      if (job == nullptr) break;  // back to sleep
      RunJob(job);
      fStatus.store(TPoolWorkerStatus::pwsReady, std::memory_order_release);
      if (TReadyWindowHook hook = gReadyWindowHook.load(std::memory_order_acquire)) hook(fWorkerId);
      // Told to stop while the job ran (its job may have ended the pool,
      // which may be in its destructor already): the worker keeps the job
      // and its destructor frees it.
      if (fStopping.load(std::memory_order_acquire)) return;
      fJob.store(nullptr, std::memory_order_release);
      fSource->JobDone(*this, job);
    }
  }
}

void TPoolWorker::Execute() {
  if (fSource != nullptr) {
    ExecuteForSource();
    return;
  }
  // fStopping, not Terminated(): on the thread itself Terminated() first
  // waits on the pause event, a system call per check, twice per job. A
  // worker is never paused (only its pool can reach it).
  while (!fStopping.load(std::memory_order_acquire)) {
    fBusy.WaitFor();
    if (fStopping.load(std::memory_order_acquire)) break;
    TPoolJob* job = fJob.load(std::memory_order_acquire);
    if (job == nullptr) continue;  // woken without a job: nothing to report
    RunJob(job);
    fStatus.store(TPoolWorkerStatus::pwsReady, std::memory_order_release);
    if (TReadyWindowHook hook = gReadyWindowHook.load(std::memory_order_acquire)) hook(fWorkerId);
    fReady.Signal();
  }
}
