// TPoolWorker: one worker thread of a thread pool. The pool's dispatcher hands
// it one job at a time (ProcessJob); the worker runs it and reports ready; the
// dispatcher collects the job (TakeFinishedJob) and the worker is idle again.
//
// Hand-over order (the only synchronisation between the two threads): the
// dispatcher stores the job and the busy status, then signals fBusy; the
// worker runs the job, stores the ready status, then signals fReady; the
// dispatcher resets fReady and sets the worker idle.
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

class TPoolWorker final : public TThreadEx {
  ZVF_OBJECT("TPoolWorker", EThreadExException)
 public:
  // Starts running at once (without the component-object runtime).
  TPoolWorker(std::string_view aThreadName, uint32_t aWorkerId);
  // Terminates and waits (a running job is finished first). A job the worker
  // still holds (finished but not collected, or handed over but never run
  // because termination came first) is destroyed here.
  ~TPoolWorker() override;

  // Dispatcher only, idle worker only: takes ownership of aJob and wakes the
  // worker.
  void ProcessJob(TPoolJob* aJob);
  // Dispatcher only, ready worker only: resets fReady, makes the worker idle
  // and gives the finished job back.
  TPoolJob* TakeFinishedJob();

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
  // fReady, to widen that window. Null turns it off.
  using TReadyWindowHook = void (*)(uint32_t aWorkerId);
  static void SetReadyWindowHookForTests(TReadyWindowHook aHook) noexcept;

 protected:
  void Execute() override;
  // Wakes the worker so that it sees the flag.
  void TerminatedSet() override;

 private:
  // Auto reset; signalled by ProcessJob and by Terminate.
  TEventObject fBusy;
  // The current or last job: written by the dispatcher before fBusy is
  // signalled, read by the worker after; owned by the worker while the
  // status is not idle.
  std::atomic<TPoolJob*> fJob{nullptr};
  std::atomic<uint32_t> fJobsDone{0};  // written by the worker; read by any thread
  // Written by the dispatcher (busy, idle) and the worker (ready), in
  // hand-over order.
  std::atomic<TPoolWorkerStatus> fStatus{TPoolWorkerStatus::pwsIdle};
  // Manual reset; signalled by the worker, reset by the dispatcher.
  TEventObject fReady;
  std::atomic<bool> fStopping{false};  // set by TerminatedSet (any thread), read by the worker
  const uint32_t fWorkerId;
};
