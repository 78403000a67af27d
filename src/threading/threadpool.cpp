#include "threading/threadpool.h"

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
  for (uint32_t i = 0; i < aPoolSize; ++i) {
    fWorkers.push_back(std::make_unique<TPoolWorker>(SafeFormat("%s:TPoolWorker(%d)", aName, i), i));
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
  bool queued = false;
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
    }
  }
  if (!queued) {
    // After TerminateAndDiscard nobody takes jobs off the queue any more.
    for (size_t i = 0; i < aCount; ++i) JobDiscarded(aJobs[i]);
    return;
  }
  if (AutoStart()) StartPool();
}

void TThreadPool::InsertJob(TPoolJob* aJob) { Queue(&aJob, 1, true); }

void TThreadPool::AddJob(TPoolJob* aJob) { Queue(&aJob, 1, false); }

void TThreadPool::AddJobs(const std::vector<TPoolJob*>& aJobs) { Queue(aJobs.data(), aJobs.size(), false); }

void TThreadPool::StartPool() {
  DoStartPool();
  // A wake-up the dispatcher has not taken yet serves this call too (setting
  // a set event changes nothing); this saves a system call per submission.
  if (!fWakeUpPending.exchange(true, std::memory_order_acq_rel)) fJobWatcher.Signal();
}

void TThreadPool::SetPoolSize(uint32_t aValue) {
  if (aValue == 0) RaiseError(std::string("SetPoolSize: Pool size cannot be 0"));
  RaiseError(std::string("SetPoolSize: Threadpool does not support dynamic size yet"));
}

// ---------------------------------------------------------------------------
// Hooks.

bool TThreadPool::CanProcessJob(TPoolJob* /*aJob*/) { return true; }

void TThreadPool::JobFinished(TPoolJob* aJob) { TGarbageCollector::Collect(aJob); }

void TThreadPool::JobRejected(TPoolJob* aJob) { TGarbageCollector::Collect(aJob); }

void TThreadPool::JobDiscarded(TPoolJob* aJob) { TGarbageCollector::Collect(aJob); }

// ---------------------------------------------------------------------------
// The dispatcher.

void TThreadPool::Execute() {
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
    if (index < fPoolSize) {
      // The signalled worker and any other that finished meanwhile (their
      // fReady would win the next waits one by one): one wake-up serves all.
      CollectFinishedWorkers();
    } else {
      // Taken before the queue is read: a submission that finds the flag
      // still set has queued its job where the reads below see it.
      fWakeUpPending.exchange(false, std::memory_order_acq_rel);
      if (!fStarted) {
        if (JobCount() == 0) continue;
        PoolStarted();
      }
      fStarted = true;
    }
    const uint32_t idle = HandOutJobs();
    if (fStarted && idle == fPoolSize && JobCount() == 0) {
      fStarted = false;
      PoolStopped();
    }
  }
  StopAfterTermination();
  PoolTerminated();
}

uint32_t TThreadPool::HandOutJobs() {
  uint32_t idle = 0;
  for (const auto& worker : fWorkers) {
    if (worker->Status() != TPoolWorkerStatus::pwsIdle) continue;
    for (;;) {
      // Only the dispatcher removes jobs, so a count seen here stays.
      if (JobCount() == 0) {
        ++idle;
        break;
      }
      TPoolJob* job = nullptr;
      {
        TLockGuard<TCriticalSection> guard(fJobsLock);
        job = fJobs.back();
        fJobs.pop_back();
        fJobCount.store(static_cast<uint32_t>(fJobs.size()), std::memory_order_release);
      }
      if (CanProcessJob(job)) {
        worker->ProcessJob(job);
        break;
      }
      JobRejected(job);
    }
  }
  return idle;
}

void TThreadPool::CollectFinishedWorkers() {
  for (const auto& worker : fWorkers) {
    if (worker->ReadyToCollect()) JobFinished(worker->TakeFinishedJob());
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
  if (!fStarted) return;
  // The workers are still running (TerminatedSet stops them after the
  // dispatcher has ended). Jobs that finish meanwhile are collected as the
  // loop would have; the phase ends once every worker is idle.
  const uint64_t deadline = platform::TickCount64() + kStopWaitMs;
  std::vector<platform::Handle> busy;
  busy.reserve(fWorkers.size());
  for (;;) {
    CollectFinishedWorkers();
    bool allIdle = true;
    busy.clear();
    for (const auto& worker : fWorkers) {
      if (worker->Status() == TPoolWorkerStatus::pwsIdle) continue;
      allIdle = false;
      // A worker already ended (terminated from a hook on this thread) will
      // never run the job it was handed, and one whose job is terminating
      // this pool waits for this thread: nothing to wait for in either case.
      if (worker->Finished() || worker->ThreadId() == fTerminatorThreadId.load(std::memory_order_acquire)) continue;
      busy.push_back(worker->ReadyEvent().Handle());
    }
    if (allIdle) {
      fStarted = false;
      PoolStopped();
      return;
    }
    if (busy.empty()) return;
    const uint64_t now = platform::TickCount64();
    if (now >= deadline) return;
    const uint32_t result =
        platform::WaitAny(busy.data(), static_cast<uint32_t>(busy.size()), static_cast<uint32_t>(deadline - now));
    if (result >= platform::kMaxWaitObjects) return;  // time-out (or a failed wait)
  }
}

void TThreadPool::TerminatedSet() {
  struct TDone {
    TEventObject& event;
    ~TDone() { event.Signal(); }
  } done{fTerminateDone};
  const uint32_t self = platform::CurrentThreadId();
  fTerminatorThreadId.store(self, std::memory_order_release);
  fTerminating.store(true, std::memory_order_release);
  fJobWatcher.Signal();
  if (self != ThreadId()) WaitFor();
  for (const auto& worker : fWorkers) {
    worker->Terminate();  // wakes it through fBusy
    // A job ending its own pool: its worker stops once the job returns.
    if (worker->ThreadId() != self) worker->WaitFor();
  }
}

void TThreadPool::TerminatedAgain() {
  if (IsOwnThread(platform::CurrentThreadId())) return;
  fTerminateDone.WaitFor();
}
