#include "threading/threadpool.h"

#include <bit>
#include <string>

#include "debug/exceptionrecorder.h"
#include "utils/garbagecollector.h"

namespace {

std::string JobWatcherName(const void* aPool) {
  return SafeFormat("TThreadPool.fJobWatcher%u", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(aPool)));
}

}  // namespace

TThreadPool::TThreadPool(uint32_t aPoolSize, int32_t aPriority) : TThreadPool(aPoolSize, aPriority, kClassName) {}

TThreadPool::TThreadPool(uint32_t aPoolSize, int32_t aPriority, std::string_view aName)
    : TThreadEx(aName, false, false),
      fPoolSize(aPoolSize),
      fPriority(aPriority),
      fJobWatcher(JobWatcherName(this), false, true),
      fJobsLock("TThreadPool.Create:fJobsLock"),
      fEventList("TThreadPool.Create:fEventList") {
  fWorkers.reserve(aPoolSize);
  {
    // Every worker counts as sleeping from the start, also before its thread
    // has run: the first jobs go to the lowest ids, as workers are served in
    // id order, however the threads happen to start.
    TLockGuard<TCriticalSection> guard(fJobsLock);
    fSleepers = aPoolSize >= 64 ? ~uint64_t{0} : (uint64_t{1} << aPoolSize) - 1;
  }
  for (uint32_t i = 0; i < aPoolSize; ++i) {
    fWorkers.push_back(std::make_unique<TPoolWorker>(SafeFormat("%s:TPoolWorker(%d)", aName, i), i,
                                                     static_cast<TPoolJobSource*>(this)));
    fEventList.Add(&fWorkers.back()->ReadyEvent());
  }
  fEventList.Add(&fJobWatcher);
}

TThreadPool::~TThreadPool() {
  LogInfo(Terminated() ? "TThreadPool.Destroy - Already Terminated" : "TThreadPool.Destroy - Not Terminated Yet!");
  TerminateAndDiscard();
  fWorkers.clear();  // a worker still holding a finished job frees it itself
}

void TThreadPool::TerminateAndDiscard() {
  TerminateAndWait();
  std::deque<TPoolJob*> left;
  {
    TLockGuard<TCriticalSection> guard(fJobsLock);
    left.swap(fJobs);
    fJobCount.store(0, std::memory_order_release);
    fDiscarded = true;
  }
  LogInfo("I got terminate signal, cleaning up %d jobs still in the queue", left.size());
  for (TPoolJob* job : left) JobDiscarded(job);
}

// ---------------------------------------------------------------------------
// Submitting.

void TThreadPool::Queue(TPoolJob* const* aJobs, size_t aCount, bool aAtFront) {
  for (size_t i = 0; i < aCount; ++i) {
    if (aJobs[i] == nullptr) RaiseError(std::string(aAtFront ? "InsertJob: Job is not assigned" : "AddJob: Job is not assigned"));
  }
  if (aCount == 0) return;
  if (Terminated()) {
    if (aAtFront) {
      LogInfo("Inserting 1 job to a terminated pool %s", ClassName());
    } else if (aCount == 1) {
      LogInfo("Adding 1 job to a terminated pool %s", ClassName());
    } else {
      LogInfo("Adding %d jobs to a terminated pool %s", aCount, ClassName());
    }
  }
  // One lock hold queues the jobs and, with AutoStart, starts the pool: a
  // job trickling in alone takes the pool's lock once.
  const bool autoStart = AutoStart();
  bool queued = false;
  TPoolWorker* wake = nullptr;
  TPhaseRunner runner = TPhaseRunner::kNobody;
  {
    TLockGuard<TCriticalSection> guard(fJobsLock);
    if (!fDiscarded) {
      if (aAtFront) {
        fJobs.push_front(aJobs[0]);
      } else {
        fJobs.insert(fJobs.end(), aJobs, aJobs + aCount);
      }
      fJobCount.store(static_cast<uint32_t>(fJobs.size()), std::memory_order_release);
      queued = true;
      if (autoStart) runner = RequestStartLocked(wake);
    }
  }
  if (!queued) {
    // After TerminateAndDiscard nobody takes jobs off the queue any more.
    for (size_t i = 0; i < aCount; ++i) JobDiscarded(aJobs[i]);
    if (autoStart) DoStartPool();
    return;
  }
  if (!autoStart) return;
  // StartPool's hook, after the jobs are queued and before anyone is woken.
  DoStartPool();
  Hand(runner, wake);
}

void TThreadPool::InsertJob(TPoolJob* aJob) { Queue(&aJob, 1, true); }

void TThreadPool::AddJob(TPoolJob* aJob) { Queue(&aJob, 1, false); }

void TThreadPool::AddJobs(const std::vector<TPoolJob*>& aJobs) { Queue(aJobs.data(), aJobs.size(), false); }

void TThreadPool::StartPool() {
  DoStartPool();
  TPoolWorker* wake = nullptr;
  TPhaseRunner runner = TPhaseRunner::kNobody;
  {
    TLockGuard<TCriticalSection> guard(fJobsLock);
    runner = RequestStartLocked(wake);
  }
  Hand(runner, wake);
}

TThreadPool::TPhaseRunner TThreadPool::RequestStartLocked(TPoolWorker*& aWake) {
  if (fPhase == TPhase::kRunning) {
    aWake = TakeSleeperToWakeLocked();
    return TPhaseRunner::kNobody;
  }
  fStartRequested = true;
  return ClaimPhaseChangesLocked();
}

TThreadPool::TPhaseRunner TThreadPool::ClaimPhaseChangesLocked() {
  // After termination the dispatcher ends the phase; a thread running a hook
  // makes the change once its hook returns.
  if (fTerminating.load(std::memory_order_relaxed) || fHookRunning) return TPhaseRunner::kNobody;
  if (PhaseHookMayWait()) return TPhaseRunner::kDispatcher;
  fHookRunning = true;
  fHookThreadId = platform::CurrentThreadId();
  return TPhaseRunner::kThisThread;
}

void TThreadPool::Hand(TPhaseRunner aRunner, TPoolWorker* aWake) {
  if (aWake != nullptr) aWake->WakeInPool();
  switch (aRunner) {
    case TPhaseRunner::kThisThread: RunPhaseChanges(true); break;
    case TPhaseRunner::kDispatcher: WakeDispatcher(); break;
    case TPhaseRunner::kNobody: break;
  }
}

void TThreadPool::WakeDispatcher() {
  // A wake-up the dispatcher has not taken yet serves this call too (setting
  // a set event changes nothing); this saves a system call.
  if (!fWakeUpPending.exchange(true, std::memory_order_acq_rel)) fJobWatcher.Signal();
}

TPoolWorker* TThreadPool::TakeSleeperToWakeLocked() {
  if (fWakeInFlight || fSleepers == 0 || fJobs.empty() || fPhase != TPhase::kRunning ||
      fTerminating.load(std::memory_order_relaxed)) {
    return nullptr;
  }
  const int id = std::countr_zero(fSleepers);
  fSleepers &= fSleepers - 1;
  TPoolWorker* worker = fWorkers[static_cast<size_t>(id)].get();
  worker->fWoken = true;
  fWakeInFlight = true;
  return worker;
}

void TThreadPool::SetPoolSize(uint32_t aValue) {
  if (aValue == 0) RaiseError(std::string("SetPoolSize: Pool size cannot be 0"));
  RaiseError(std::string("SetPoolSize: Threadpool does not support dynamic size yet"));
}

// ---------------------------------------------------------------------------
// Hooks.

bool TThreadPool::CanProcessJob(TPoolJob* /*aJob*/) { return true; }

void TThreadPool::JobFinished(TPoolJob* aJob) {
  if (aJob->FreeWhenFinished()) {
    TGarbageCollectorInstance::FreeObject(aJob);
  } else {
    TGarbageCollector::Collect(aJob);
  }
}

void TThreadPool::JobRejected(TPoolJob* aJob) { TGarbageCollector::Collect(aJob); }

void TThreadPool::JobDiscarded(TPoolJob* aJob) { TGarbageCollector::Collect(aJob); }

// ---------------------------------------------------------------------------
// The workers' side.

TPoolJob* TThreadPool::TakeJob(TPoolWorker& aWorker) {
  for (;;) {
    TPoolJob* job = nullptr;
    TPoolWorker* wake = nullptr;
    TPhaseRunner runner = TPhaseRunner::kNobody;
    bool needDispatcher = false;
    {
      TLockGuard<TCriticalSection> guard(fJobsLock);
      if (aWorker.fStatus.load(std::memory_order_relaxed) != TPoolWorkerStatus::pwsIdle) --fBusyWorkers;
      if (aWorker.fWoken) {
        aWorker.fWoken = false;
        fWakeInFlight = false;
      }
      const bool terminating = fTerminating.load(std::memory_order_relaxed);
      if (fPhase == TPhase::kRunning && !terminating && !fJobs.empty()) {
        fSleepers &= ~(uint64_t{1} << aWorker.WorkerId());  // woken or not, it is awake
        job = fJobs.back();
        fJobs.pop_back();
        fJobCount.store(static_cast<uint32_t>(fJobs.size()), std::memory_order_release);
        ++fBusyWorkers;
        aWorker.fJob.store(job, std::memory_order_relaxed);
        aWorker.fStatus.store(TPoolWorkerStatus::pwsBusy, std::memory_order_release);
        wake = TakeSleeperToWakeLocked();  // the next worker, when more jobs wait
      } else {
        aWorker.fStatus.store(TPoolWorkerStatus::pwsIdle, std::memory_order_release);
        fSleepers |= uint64_t{1} << aWorker.WorkerId();
        if (fPhase == TPhase::kRunning && fBusyWorkers == 0 && fJobs.empty()) {
          fPhase = TPhase::kStopping;
          runner = ClaimPhaseChangesLocked();
        }
        // After termination the dispatcher waits for the workers to fall idle.
        needDispatcher = terminating;
      }
    }
    Hand(runner, wake);
    if (needDispatcher) WakeDispatcher();
    if (job == nullptr) return nullptr;
    if (CanProcessJob(job)) return job;
    aWorker.fJob.store(nullptr, std::memory_order_relaxed);
    JobRejected(job);
  }
}

void TThreadPool::JobDone(TPoolWorker& /*aWorker*/, TPoolJob* aJob) { JobFinished(aJob); }

// ---------------------------------------------------------------------------
// The dispatcher: the phase hooks that may wait, and termination.

void TThreadPool::Execute() {
  fDispatcherRan.store(true, std::memory_order_release);
  while (!Terminated()) {
    uint32_t index = 0;
    if (!fEventList.WaitFor(index, platform::kInfinite)) {
      // The wait itself failed: waiting again would spin. End as if
      // terminated, and say so where an error report will show it.
      exceptionrecorder::StoreException("TThreadPool.Execute: Waiting for workers and jobs failed");
      break;
    }
    // The flag itself: the loop's Terminated() already served as the pause
    // gate, and on this thread each call costs a system call.
    if (fTerminating.load(std::memory_order_acquire)) break;
    // Taken before the state is read: a caller that finds the flag still set
    // has changed the state where the reads below see it.
    fWakeUpPending.exchange(false, std::memory_order_acq_rel);
    RunPhaseChanges(false);
  }
  StopAfterTermination();
  PoolTerminated();
}

void TThreadPool::RunPhaseChanges(bool aClaimed) {
  const bool onDispatcher = platform::CurrentThreadId() == ThreadId();
  for (;;) {
    TPoolWorker* wake = nullptr;
    bool stop = false;
    bool handOver = false;
    bool tellDispatcher = false;
    {
      TLockGuard<TCriticalSection> guard(fJobsLock);
      if (!aClaimed) {
        if (fHookRunning) return;  // its thread makes the change
        fHookRunning = true;
        fHookThreadId = platform::CurrentThreadId();
        aClaimed = true;
      }
      bool due = false;
      if (fTerminating.load(std::memory_order_relaxed)) {
        // The dispatcher ends the phase; it may be waiting for this hook.
        tellDispatcher = !onDispatcher;
      } else if (fPhase == TPhase::kStopping) {
        due = stop = true;
      } else if (fPhase == TPhase::kIdle) {
        due = fStartRequested && !fJobs.empty();
        if (!due) fStartRequested = false;
      }
      if (due && !onDispatcher && PhaseHookMayWait()) {
        handOver = true;
        due = false;
      }
      if (!due) {
        fHookRunning = false;
      } else if (stop) {
        fPhase = TPhase::kIdle;
      } else {
        fStartRequested = false;
        fPhase = TPhase::kStarting;
      }
      if (!due) {
        if (handOver || tellDispatcher) break;
        return;
      }
    }
    if (stop) {
      // A start asked for meanwhile is made on the next round.
      RunHook(&TThreadPool::PoolStopped);
      continue;
    }
    RunHook(&TThreadPool::PoolStarted);
    {
      TLockGuard<TCriticalSection> guard(fJobsLock);
      fPhase = TPhase::kRunning;
      wake = TakeSleeperToWakeLocked();
    }
    if (wake != nullptr) wake->WakeInPool();
  }
  WakeDispatcher();
}

void TThreadPool::RunHook(void (TThreadPool::*aHook)()) {
  // The hook may run on a host's submitting thread: nothing it raises
  // reaches the host, and the phase changes on all the same.
  try {
    (this->*aHook)();
  } catch (const std::exception& e) {
    exceptionrecorder::HandleCaughtException(e, "TThreadPool.PhaseHook");
  } catch (...) {
    // Not an exception object: nothing to record.
  }
}

bool TThreadPool::IsOwnThread(uint32_t aThreadId) const noexcept {
  if (aThreadId == ThreadId()) return true;
  for (const auto& worker : fWorkers) {
    if (worker->ThreadId() == aThreadId) return true;
  }
  return false;
}

void TThreadPool::StopAfterTermination() {
  // The workers are still running (TerminatedSet stops them after the
  // dispatcher has ended) but take no new job; the phase ends once every
  // one of them is idle. A worker falling idle wakes this thread, and so
  // does a thread that was running a phase hook when termination came.
  const uint64_t deadline = platform::TickCount64() + kStopWaitMs;
  for (;;) {
    // Taken before the workers are looked at: one that falls idle after this
    // wakes the wait below.
    fWakeUpPending.exchange(false, std::memory_order_acq_rel);
    bool allIdle = true;
    bool waitable = false;
    {
      TLockGuard<TCriticalSection> guard(fJobsLock);
      const uint32_t terminator = fTerminatorThreadId.load(std::memory_order_acquire);
      if (fHookRunning) {
        // The hook finishes first, unless its thread is the one terminating
        // the pool, which waits for this one.
        allIdle = false;
        waitable = fHookThreadId != terminator;
      } else {
        if (fPhase == TPhase::kIdle) return;
        for (const auto& worker : fWorkers) {
          if (worker->Status() == TPoolWorkerStatus::pwsIdle) continue;
          allIdle = false;
          // A worker already ended (terminated from a hook on this thread)
          // will never finish, and one whose job is terminating this pool
          // waits for this thread: nothing to wait for in either case.
          if (worker->Finished() || worker->ThreadId() == terminator) continue;
          waitable = true;
        }
        if (allIdle) fPhase = TPhase::kIdle;
      }
    }
    if (allIdle) {
      RunHook(&TThreadPool::PoolStopped);
      return;
    }
    if (!waitable) return;
    const uint64_t now = platform::TickCount64();
    if (now >= deadline) return;
    if (!fJobWatcher.WaitFor(static_cast<uint32_t>(deadline - now))) return;  // time-out (or a failed wait)
  }
}

void TThreadPool::TerminatedSet() {
  struct TDone {
    TEventObject& event;
    ~TDone() { event.Signal(); }
  } done{fTerminateDone};
  const uint32_t self = platform::CurrentThreadId();
  fTerminatorThreadId.store(self, std::memory_order_release);
  {
    // Under the lock: a worker either took its job before this or sees the
    // flag and takes none.
    TLockGuard<TCriticalSection> guard(fJobsLock);
    fTerminating.store(true, std::memory_order_release);
  }
  fJobWatcher.Signal();
  if (self != ThreadId()) {
    WaitFor();
    // A dispatcher terminated before its body began never runs it (nothing
    // needed it before: the phase hooks run elsewhere): its end is made here.
    if (!fDispatcherRan.load(std::memory_order_acquire)) {
      StopAfterTermination();
      PoolTerminated();
    }
  }
  for (const auto& worker : fWorkers) {
    worker->Terminate();  // wakes it
    // A job ending its own pool: its worker stops once the job returns.
    if (worker->ThreadId() != self) worker->WaitFor();
  }
}

void TThreadPool::TerminatedAgain() {
  if (IsOwnThread(platform::CurrentThreadId())) return;
  fTerminateDone.WaitFor();
}
