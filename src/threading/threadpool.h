// TThreadPool: runs TPoolJobs on a fixed number of TPoolWorker threads.
//
// Jobs reach the workers without a go-between: a worker takes the newest
// queued job itself under fJobsLock (TakeJob), runs it, passes it to
// JobFinished on its own thread and takes the next one; a worker with nothing
// to do sleeps until the pool wakes it. A submission wakes one sleeping
// worker at a time: a worker that was woken wakes the next one only when it
// finds further jobs queued. The queue is served newest first: AddJob puts a
// job where it is taken next, InsertJob where it is taken last. Finished,
// rejected and discarded jobs go to the garbage collector, except finished
// jobs that ask to be freed on their worker (TPoolJob::FreeWhenFinished).
//
// Phases: idle -> dispatching (StartPool, or a submission with AutoStart,
// with jobs queued; PoolStarted runs before any job of the phase) -> idle
// (every worker idle and the queue empty; PoolStopped). Workers take jobs
// only while the pool is dispatching, so without AutoStart queued jobs wait
// for StartPool. The phase hooks run on the thread that changes the phase:
// the submitter that starts it, the last worker to fall idle that ends it,
// one hook at a time (fHookRunning; a phase change asked for while a hook
// runs is made by the thread running it, once the hook returns). So a job
// that trickles in alone costs one thread hop, to its worker. A pool whose
// hooks may block says so (PhaseHookMayWait): its hooks then run on the
// pool's own thread (the dispatcher), which otherwise only sees termination.
//
// Construction: the pool is created running; as for any TThreadEx whose class
// may be derived from, the creator completes it with AfterConstruction()
// (TThreadEx::Create<TMyPool>(...) does both). Destruction: a subclass
// destructor calls TerminateAndDiscard() first, so that the dispatcher and
// the JobDiscarded calls still see the subclass's overrides.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "threading/synchronisation.h"
#include "threading/threadex.h"
#include "threading/threadpool_job.h"
#include "threading/threadpool_worker.h"

ZVF_DECLARE_EXCEPTION(EThreadPoolException, EThreadExException);

class TThreadPool : public TThreadEx, private TPoolJobSource {
  ZVF_OBJECT("TThreadPool", EThreadPoolException)
 public:
  // aPoolSize workers (at most 62: the wait takes 63 events, one of them the
  // job watcher; a larger size fails with the event list's error).
  // aPriority is stored only.
  TThreadPool(uint32_t aPoolSize, int32_t aPriority);
  ~TThreadPool() override;

  // Submitting: the pool owns every job handed to it (the caller must not
  // touch it afterwards). Jobs submitted after termination are accepted and
  // discarded at destruction. A null job raises (nothing is queued).
  // Queued at the front: taken after every job already queued.
  virtual void InsertJob(TPoolJob* aJob);
  // Queued at the end: taken next.
  virtual void AddJob(TPoolJob* aJob);
  // Queued at the end in list order; the list stays with the caller.
  virtual void AddJobs(const std::vector<TPoolJob*>& aJobs);
  // Calls DoStartPool, then starts the dispatching phase (on this thread, or
  // on the dispatcher when PhaseHookMayWait) or wakes a worker.
  virtual void StartPool();

  uint32_t PoolSize() const noexcept { return fPoolSize; }
  // The size is fixed at construction: always raises.
  [[noreturn]] void SetPoolSize(uint32_t aValue);
  int32_t Priority() const noexcept { return fPriority; }
  // Read without the lock; exact only while nobody submits.
  uint32_t JobCount() const noexcept { return fJobCount.load(std::memory_order_acquire); }
  bool AutoStart() const noexcept { return fAutoStart.load(std::memory_order_relaxed); }
  void SetAutoStart(bool aValue) noexcept { fAutoStart.store(aValue, std::memory_order_relaxed); }
  // The workers (fixed after construction), for reports and tests.
  const TPoolWorker& Worker(uint32_t aWorkerId) const { return *fWorkers.at(aWorkerId); }

 protected:
  // For subclasses: names the pool's thread and its workers ("<name>:TPoolWorker(<i>)").
  TThreadPool(uint32_t aPoolSize, int32_t aPriority, std::string_view aName);

  // The hooks. CanProcessJob, JobRejected and JobFinished run on the worker
  // that took the job (several workers call them at once); the phase hooks
  // on the thread that changes the phase (see above), never two at once and
  // with no pool lock held; JobDiscarded on the destroying thread (or the
  // submitting one after TerminateAndDiscard). JobFinished, JobRejected and
  // JobDiscarded take ownership of aJob.
  // False rejects the job (JobRejected); the worker takes the next.
  virtual bool CanProcessJob(TPoolJob* aJob);
  virtual void JobFinished(TPoolJob* aJob);
  virtual void JobRejected(TPoolJob* aJob);
  // Jobs still queued when the pool is destroyed.
  virtual void JobDiscarded(TPoolJob* aJob);
  // Called by StartPool (on the submitting thread); nothing here.
  virtual void DoStartPool() {}
  // The dispatching phase begins / ends; nothing here. What they raise is
  // recorded and the phase change goes on.
  virtual void PoolStarted() {}
  virtual void PoolStopped() {}
  // True while the next phase hook may block (wait for another thread, free
  // what waits): it then runs on the dispatcher rather than on a submitting
  // thread or a worker. Any thread asks, with the pool's lock held: a flag
  // read, no lock, no call out. False here.
  virtual bool PhaseHookMayWait() const noexcept { return false; }
  // The pool is ending (on the dispatcher, or on the terminating thread when
  // termination came before the dispatcher began); nothing here.
  virtual void PoolTerminated() {}

  // The dispatcher.
  void Execute() override;
  // Wakes the dispatcher, waits for it (unless called on it), then terminates
  // the workers one by one, each finishing its running job first. A job that
  // terminates its own pool does not wait for its own worker.
  void TerminatedSet() override;
  // A second Terminate returns once the first has stopped every thread,
  // unless it comes from one of the pool's own threads (the first may be
  // waiting for that very thread).
  void TerminatedAgain() override;
  // Terminates the pool, waits for every thread, and passes the jobs still
  // queued to JobDiscarded in queue order. Idempotent; jobs submitted
  // afterwards go to JobDiscarded at once.
  void TerminateAndDiscard();

 private:
  enum class TPhase : uint8_t {
    kIdle,      // no phase; workers take no job
    kStarting,  // the dispatcher is running PoolStarted
    kRunning,   // dispatching: workers take jobs
    kStopping,  // every worker fell idle on an empty queue; PoolStopped is due
  };

  // TPoolJobSource, on a worker's thread.
  TPoolJob* TakeJob(TPoolWorker& aWorker) override;
  void JobDone(TPoolWorker& aWorker, TPoolJob* aJob) override;

  // Who makes a phase change that is due.
  enum class TPhaseRunner : uint8_t {
    kNobody,      // none due, or the thread running a hook will make it
    kThisThread,  // the caller claimed fHookRunning: it calls RunPhaseChanges
    kDispatcher,  // PhaseHookMayWait: the caller wakes the dispatcher
  };

  // Submission: queues under fJobsLock and, when AutoStart is set, starts
  // the pool in the same lock hold.
  void Queue(TPoolJob* const* aJobs, size_t aCount, bool aAtFront);
  // StartPool's part under the lock: asks for the phase, or picks the worker
  // to wake when the pool is dispatching already.
  TPhaseRunner RequestStartLocked(TPoolWorker*& aWake) ZVF_REQUIRES(fJobsLock);
  // A phase change is due: who makes it (claims fHookRunning for the caller
  // when that is this thread).
  TPhaseRunner ClaimPhaseChangesLocked() ZVF_REQUIRES(fJobsLock);
  // Acts on a StartPool / TakeJob decision once the lock is released.
  void Hand(TPhaseRunner aRunner, TPoolWorker* aWake);
  // A sleeping worker to wake when jobs wait and no woken worker is on its
  // way yet (taken off the sleeper list and marked woken), else null.
  TPoolWorker* TakeSleeperToWakeLocked() ZVF_REQUIRES(fJobsLock);
  // Wakes the dispatcher unless a wake-up is already on its way.
  void WakeDispatcher();
  // Makes the phase changes that are due, running their hooks, until none
  // is; then releases fHookRunning in the lock hold that found none. With
  // aClaimed the caller holds fHookRunning already; otherwise (the
  // dispatcher) it is claimed here unless another thread holds it.
  void RunPhaseChanges(bool aClaimed);
  // A phase hook, with what it raises recorded.
  void RunHook(void (TThreadPool::*aHook)());
  // The dispatcher or one of the workers.
  bool IsOwnThread(uint32_t aThreadId) const noexcept;
  // After the loop: waits (at most kStopWaitMs) until every worker is idle;
  // then ends the dispatching phase.
  void StopAfterTermination();

  static constexpr uint64_t kStopWaitMs = 2000;

  const uint32_t fPoolSize;
  const int32_t fPriority;
  // Auto reset; wakes the dispatcher for a phase change or termination.
  TEventObject fJobWatcher;
  TCriticalSection fJobsLock;
  // Any thread adds; workers and TerminateAndDiscard remove.
  std::deque<TPoolJob*> fJobs ZVF_GUARDED_BY(fJobsLock);
  // Set by TerminateAndDiscard, read by submitters.
  bool fDiscarded ZVF_GUARDED_BY(fJobsLock) = false;
  std::atomic<uint32_t> fJobCount{0};  // fJobs' size, written under fJobsLock, read by any thread
  TPhase fPhase ZVF_GUARDED_BY(fJobsLock) = TPhase::kIdle;
  // StartPool asked for a phase that has not begun yet.
  bool fStartRequested ZVF_GUARDED_BY(fJobsLock) = false;
  // A thread is making phase changes (running a hook); it is fHookThreadId.
  // Claimed and released under fJobsLock by the submitter, the worker or the
  // dispatcher that makes them.
  bool fHookRunning ZVF_GUARDED_BY(fJobsLock) = false;
  uint32_t fHookThreadId ZVF_GUARDED_BY(fJobsLock) = 0;
  // Workers taking no job (each sleeps on its fWakeUps): bit i = worker id i.
  // The lowest id is woken first, as workers are served in id order.
  uint64_t fSleepers ZVF_GUARDED_BY(fJobsLock) = 0;
  // A worker was woken and has not asked for a job yet.
  bool fWakeInFlight ZVF_GUARDED_BY(fJobsLock) = false;
  // Workers that took a job and have not asked for the next one yet.
  uint32_t fBusyWorkers ZVF_GUARDED_BY(fJobsLock) = 0;
  // Every worker's fReady at its worker id, then fJobWatcher. Waited on by
  // the dispatcher only (a pool's workers never set fReady).
  TEventObjectList fEventList;
  // Index = worker id. Built by the constructor; the dispatcher, TerminatedSet
  // and the destructor use it.
  std::vector<std::unique_ptr<TPoolWorker>> fWorkers;
  std::atomic<bool> fAutoStart{false};
  // fJobWatcher was set and the dispatcher has not taken that wake-up yet.
  // Set by any thread, cleared by the dispatcher.
  std::atomic<bool> fWakeUpPending{false};
  // Set by TerminatedSet (under fJobsLock, so a worker that takes a job has
  // seen it clear) before it wakes the dispatcher; read by any thread.
  std::atomic<bool> fTerminating{false};
  // The thread running the first Terminate (set before the dispatcher is
  // woken): when it is a worker, the dispatcher does not wait for it.
  std::atomic<uint32_t> fTerminatorThreadId{0};
  // The dispatcher's body began (set on it): when termination came first,
  // the terminating thread ends the phase and calls PoolTerminated.
  std::atomic<bool> fDispatcherRan{false};
  // Manual reset; set when the first Terminate has stopped every thread.
  TEventObject fTerminateDone{"TThreadPool.fTerminateDone", false, false};
};
