// TPoolWorker: one worker thread of a thread pool.
//
// In a pool (a TPoolJobSource given at construction) the worker fetches its
// jobs itself: once the pool has woken it (never before, so the pool is
// complete), it asks for the next job (TakeJob, under the pool's lock), runs
// it, hands it back (JobDone) and asks again; with nothing to do it sleeps on
// fWakeUps until the pool wakes it (WakeInPool). No thread sits between a
// job's submission and the worker that runs it. The sleep is a futex-style
// wait on a counter, not an event: nothing else is waited for with it, and a
// wake-up given while the worker is awake costs no system call. A worker told to stop while its job runs
// keeps the job (its destructor frees it) and calls the pool no more.
//
// Without a source (standalone) the old hand-over applies: ProcessJob stores
// the job and the busy status, then signals fBusy; the worker runs the job,
// stores the ready status, then signals fReady; TakeFinishedJob resets fReady
// and makes the worker idle.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "threading/synchronisation.h"
#include "threading/threadex.h"
#include "threading/threadpool_job.h"

enum class TPoolWorkerStatus : uint8_t {
  pwsIdle = 0,   // no job
  pwsBusy = 1,   // running a job (or handed one it has not started yet)
  pwsReady = 2,  // finished a job that the dispatcher has not collected yet
};

class TPoolWorker;

// Where the workers of a pool get their jobs (the pool implements it).
class TPoolJobSource {
 public:
  // On the worker's thread: the next job for aWorker, or null when there is
  // none for it now; the worker then sleeps until the pool wakes it.
  virtual TPoolJob* TakeJob(TPoolWorker& aWorker) = 0;
  // On the worker's thread, no lock held: aJob has run (or raised).
  virtual void JobDone(TPoolWorker& aWorker, TPoolJob* aJob) = 0;

 protected:
  ~TPoolJobSource() = default;
};

class TPoolWorker final : public TThreadEx {
  ZVF_OBJECT("TPoolWorker", EThreadExException)
 public:
  // Starts running at once (without the component-object runtime). With
  // aSource the worker fetches its jobs from it; the source must outlive the
  // worker's thread.
  TPoolWorker(std::string_view aThreadName, uint32_t aWorkerId, TPoolJobSource* aSource = nullptr);
  // Terminates and waits (a running job is finished first). A job the worker
  // still holds (finished but not collected, or handed over but never run
  // because termination came first) is destroyed here.
  ~TPoolWorker() override;

  // Standalone workers only, idle worker only: takes ownership of aJob and
  // wakes the worker.
  void ProcessJob(TPoolJob* aJob);
  // Standalone workers only, ready worker only: resets fReady, makes the
  // worker idle and gives the finished job back.
  TPoolJob* TakeFinishedJob();
  // Pool workers only: the next sleep (or the one under way) ends at once.
  void WakeInPool() noexcept;

  TPoolWorkerStatus Status() const noexcept { return fStatus.load(std::memory_order_acquire); }
  uint32_t JobsDone() const noexcept { return fJobsDone.load(std::memory_order_relaxed); }
  uint32_t WorkerId() const noexcept { return fWorkerId; }
  // Set when a job has finished; the pool waits on it with its other events.
  TEventObject& ReadyEvent() noexcept { return fReady; }
  // The finished job is there to collect: the status says ready and fReady is
  // set. The status alone is not enough: a worker stores it one step before
  // it sets fReady, and an event set after the dispatcher has made the worker
  // idle would stay set on an idle worker and win every wait after.
  bool ReadyToCollect() const noexcept;

  // Tests: called on the worker between storing the ready status and setting
  // fReady (standalone) or handing the job back (in a pool), to widen that
  // window. Null turns it off.
  using TReadyWindowHook = void (*)(uint32_t aWorkerId);
  static void SetReadyWindowHookForTests(TReadyWindowHook aHook) noexcept;

 protected:
  void Execute() override;
  // Wakes the worker so that it sees the flag.
  void TerminatedSet() override;

 private:
  friend class TThreadPool;  // its lock guards the fields marked so below

  // BeforeExecute, Execute, AfterExecute; what they raise is recorded.
  void RunJob(TPoolJob* aJob);
  // The body of a pool's worker.
  void ExecuteForSource();

  // Auto reset; signalled by ProcessJob and by Terminate (standalone).
  TEventObject fBusy;
  // Pool workers: bumped by WakeInPool (the pool, any thread) and by
  // Terminate; the worker sleeps until it differs from the value it saw
  // before it last asked for a job.
  std::atomic<uint32_t> fWakeUps{0};
  TPoolJobSource* const fSource;
  // Pool workers, guarded by the pool's fJobsLock: the pool took the worker
  // off its sleepers and woke it, and it has not asked for a job since.
  bool fWoken = false;
  // The current or last job: written by the dispatcher before fBusy is
  // signalled, read by the worker after; owned by the worker while the
  // status is not idle.
  std::atomic<TPoolJob*> fJob{nullptr};
  std::atomic<uint32_t> fJobsDone{0};  // written by the worker; read by any thread
  // Standalone: written by ProcessJob/TakeFinishedJob (busy, idle) and the
  // worker (ready), in hand-over order. In a pool: busy and idle are written
  // under the pool's lock, ready by the worker.
  std::atomic<TPoolWorkerStatus> fStatus{TPoolWorkerStatus::pwsIdle};
  // Manual reset; signalled by the worker, reset by the dispatcher.
  TEventObject fReady;
  std::atomic<bool> fStopping{false};  // set by TerminatedSet (any thread), read by the worker
  const uint32_t fWorkerId;
};
