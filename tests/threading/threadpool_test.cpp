#include "threading/threadpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "debug/exceptionrecorder.h"
#include "threading/synchronisation.h"
#include "utils/garbagecollector.h"

namespace {

constexpr auto kBound = std::chrono::seconds(30);  // a fault fails the test instead of hanging it

// What happened to the jobs of one test, in order. Any thread appends.
class TJournal {
 public:
  void Add(std::vector<int>& aList, int aId) {
    // Notified under the lock: a waiter that wakes may destroy the journal
    // at once, so nothing may touch it after the lock is released.
    std::lock_guard<std::mutex> guard(fLock);
    aList.push_back(aId);
    fChanged.notify_all();
  }
  std::vector<int> Get(const std::vector<int>& aList) {
    std::lock_guard<std::mutex> guard(fLock);
    return aList;
  }
  // Waits until aList holds aCount entries.
  bool WaitFor(const std::vector<int>& aList, size_t aCount,
               std::chrono::milliseconds aBound = std::chrono::milliseconds(kBound)) {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, aBound, [&] { return aList.size() >= aCount; });
  }

  std::atomic<size_t> fCreated{0};
  std::atomic<uint32_t> fLastDestroyer{0};  // the thread that destroyed the last job
  std::vector<int> fExecuted, fFinished, fRejected, fDiscarded, fStarted, fStopped, fTerminated, fDestroyed;
  // Job id * 10 + 1 (BeforeExecute), 2 (Execute), 3 (AfterExecute).
  std::vector<int> fPhases;

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
};

// A job that notes its run; it may wait on a gate first, raise, or ask to be
// rejected.
class TTestJob : public TPoolJob {
 public:
  TTestJob(TJournal& aJournal, int aId) : fId(aId), fJournal(aJournal) { ++fJournal.fCreated; }
  ~TTestJob() override {
    fJournal.fLastDestroyer = platform::CurrentThreadId();
    fJournal.Add(fJournal.fDestroyed, fId);
  }

  TTestJob* GatedBy(TEventObject* aEntered, TEventObject* aGate) {
    fEntered = aEntered;
    fGate = aGate;
    return this;
  }
  TTestJob* Raising() {
    fRaise = true;
    return this;
  }
  TTestJob* Rejected() {
    fReject = true;
    return this;
  }

  void BeforeExecute(uint32_t /*aWorkerId*/) override { fJournal.Add(fJournal.fPhases, fId * 10 + 1); }
  void Execute(uint32_t /*aWorkerId*/) override {
    fJournal.Add(fJournal.fPhases, fId * 10 + 2);
    if (fEntered) fEntered->Signal();
    if (fGate) fGate->WaitFor();
    fJournal.Add(fJournal.fExecuted, fId);
    if (fRaise) throw Exception("Job failed on purpose");
  }
  void AfterExecute(uint32_t /*aWorkerId*/) override { fJournal.Add(fJournal.fPhases, fId * 10 + 3); }

  const int fId;
  bool fReject = false;

 private:
  TJournal& fJournal;
  TEventObject* fEntered = nullptr;
  TEventObject* fGate = nullptr;
  bool fRaise = false;
};

// A pool that notes every hook and then does what the pool does by default.
class TTestPool : public TThreadPool {
 public:
  TTestPool(TJournal& aJournal, uint32_t aPoolSize) : TThreadPool(aPoolSize, 0, "TTestPool"), fJournal(aJournal) {}
  ~TTestPool() override { TerminateAndDiscard(); }

  using TThreadPool::TerminateAndDiscard;

  // Signalled as termination begins (before the pool stops its threads).
  TEventObject fTerminating{"TTestPool.fTerminating", false, false};
  // The threads the phase hooks ran on, in order.
  std::vector<uint32_t> HookThreads() {
    std::lock_guard<std::mutex> guard(fHookLock);
    return fHookThreads;
  }
  // Set before the first job: the hooks then ask for the pool's own thread.
  std::atomic<bool> fMayWait{false};
  // When set, the first PoolStopped signals fInStop and waits for it to open.
  TEventObject* fInStop = nullptr;
  TEventObject* fStopGate = nullptr;
  // Raised when two phase hooks ran at once.
  std::atomic<bool> fOverlap{false};
  // PoolTerminated: how many PoolStopped calls had ended by then; signalled.
  std::atomic<int> fStopsBeforeEnd{-1};
  TEventObject fEnded{"TTestPool.fEnded", false, false};
  // Called on a Terminate that finds the pool already terminated, before the
  // pool's own handling of it.
  std::function<void()> fOnTerminatedAgain;

 protected:
  bool CanProcessJob(TPoolJob* aJob) override { return !static_cast<TTestJob*>(aJob)->fReject; }
  void JobFinished(TPoolJob* aJob) override {
    fJournal.Add(fJournal.fFinished, static_cast<TTestJob*>(aJob)->fId);
    TThreadPool::JobFinished(aJob);
  }
  void JobRejected(TPoolJob* aJob) override {
    fJournal.Add(fJournal.fRejected, static_cast<TTestJob*>(aJob)->fId);
    TThreadPool::JobRejected(aJob);
  }
  void JobDiscarded(TPoolJob* aJob) override {
    fJournal.Add(fJournal.fDiscarded, static_cast<TTestJob*>(aJob)->fId);
    TThreadPool::JobDiscarded(aJob);
  }
  void PoolStarted() override {
    EnterHook();
    fJournal.Add(fJournal.fStarted, 0);
    LeaveHook();
  }
  void PoolStopped() override {
    EnterHook();
    if (TEventObject* gate = std::exchange(fStopGate, nullptr)) {
      fInStop->Signal();
      gate->WaitFor();
    }
    // Noted last: a test that saw the stop may end the pool at once.
    LeaveHook();
    fJournal.Add(fJournal.fStopped, 0);
  }
  bool PhaseHookMayWait() const noexcept override { return fMayWait.load(); }
  void PoolTerminated() override {
    fStopsBeforeEnd = static_cast<int>(fJournal.Get(fJournal.fStopped).size());
    fEnded.Signal();
    fJournal.Add(fJournal.fTerminated, 0);
  }
  void TerminatedSet() override {
    fTerminating.Signal();
    TThreadPool::TerminatedSet();
  }
  void TerminatedAgain() override {
    if (fOnTerminatedAgain) fOnTerminatedAgain();
    TThreadPool::TerminatedAgain();
  }

 private:
  void EnterHook() {
    if (fInHook.exchange(true)) fOverlap = true;
    std::lock_guard<std::mutex> guard(fHookLock);
    fHookThreads.push_back(platform::CurrentThreadId());
  }
  void LeaveHook() { fInHook = false; }

  TJournal& fJournal;
  std::mutex fHookLock;
  std::vector<uint32_t> fHookThreads;  // guarded by fHookLock
  std::atomic<bool> fInHook{false};
};

class TThreadPoolTest : public testing::Test {
 protected:
  // Finished and discarded jobs are destroyed later, by the collector thread:
  // the journal they write to must outlive them.
  void TearDown() override { EXPECT_TRUE(fJournal.WaitFor(fJournal.fDestroyed, fJournal.fCreated)); }

  std::unique_ptr<TTestPool> MakePool(uint32_t aPoolSize, bool aAutoStart) {
    auto pool = TThreadEx::Create<TTestPool>(fJournal, aPoolSize);
    pool->SetAutoStart(aAutoStart);
    return pool;
  }
  // Starts job 0 on the pool's one worker and keeps it running until
  // fGate is signalled.
  void OccupyTheWorker(TTestPool& aPool) {
    aPool.AddJob((new TTestJob(fJournal, 0))->GatedBy(&fEntered, &fGate));
    if (!aPool.AutoStart()) aPool.StartPool();
    ASSERT_TRUE(fEntered.WaitFor(30000));
  }
  // Runs job 1 on the pool's one worker (AutoStart) and holds that worker
  // in PoolStopped until fGate is signalled; true once it is there. The job
  // is let go only after AddJob has returned: a job that ends while the
  // submitter still holds the phase hooks (it has woken the worker and not
  // yet looked again) leaves the stop to the submitter, which would then
  // wait on fGate itself, inside AddJob, before the test could open it.
  [[nodiscard]] bool HoldTheStopOnTheWorker(TTestPool& aPool, TEventObject& aInStop) {
    aPool.fInStop = &aInStop;
    aPool.fStopGate = &fGate;
    aPool.AddJob((new TTestJob(fJournal, 1))->GatedBy(nullptr, &fJobGate));
    fJobGate.Signal();
    if (!aInStop.WaitFor(30000)) {
      fGate.Signal();  // the pool's destruction must not wait for a held hook
      ADD_FAILURE() << "PoolStopped was not reached";
      return false;
    }
    // The start on this thread, the stop on the worker.
    EXPECT_EQ((std::vector<uint32_t>{platform::CurrentThreadId(), aPool.Worker(0).ThreadId()}), aPool.HookThreads());
    return true;
  }

  TJournal fJournal;
  TEventObject fEntered{"Test.fEntered", false, false};
  TEventObject fGate{"Test.fGate", false, false};
  // Manual reset: holds a job until the test has done what must come first.
  TEventObject fJobGate{"Test.fJobGate", false, false};
};

TEST_F(TThreadPoolTest, QueuedJobsRunNewestFirstAndInsertedOnesLast) {
  auto pool = MakePool(1, true);
  OccupyTheWorker(*pool);
  pool->AddJob(new TTestJob(fJournal, 1));
  pool->InsertJob(new TTestJob(fJournal, 9));
  pool->AddJob(new TTestJob(fJournal, 2));
  pool->AddJobs({new TTestJob(fJournal, 3), new TTestJob(fJournal, 4)});
  EXPECT_EQ(5u, pool->JobCount());
  fGate.Signal();
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fFinished, 6));
  EXPECT_EQ((std::vector<int>{0, 4, 3, 2, 1, 9}), fJournal.Get(fJournal.fExecuted));
  EXPECT_EQ((std::vector<int>{0, 4, 3, 2, 1, 9}), fJournal.Get(fJournal.fFinished));
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fStopped, 1));
  EXPECT_EQ(1u, fJournal.Get(fJournal.fStarted).size());
  EXPECT_EQ(6u, pool->Worker(0).JobsDone());
}

TEST_F(TThreadPoolTest, WithoutAutoStartNothingRunsUntilStartPool) {
  auto pool = MakePool(2, false);
  pool->AddJob(new TTestJob(fJournal, 1));
  pool->AddJob(new TTestJob(fJournal, 2));
  // Nothing wakes the dispatcher, so no job is taken (a faulty pool would
  // run them within this wait).
  EXPECT_FALSE(fJournal.WaitFor(fJournal.fExecuted, 1, std::chrono::milliseconds(100)));
  EXPECT_EQ(2u, pool->JobCount());
  EXPECT_TRUE(fJournal.Get(fJournal.fExecuted).empty());
  pool->StartPool();
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fFinished, 2));
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fStopped, 1));
  EXPECT_EQ(0u, pool->JobCount());
  EXPECT_EQ(1u, fJournal.Get(fJournal.fStarted).size());
}

TEST_F(TThreadPoolTest, ARejectedJobGoesToJobRejectedAndTheWorkerTakesTheNext) {
  auto pool = MakePool(1, true);
  OccupyTheWorker(*pool);
  pool->AddJob(new TTestJob(fJournal, 1));
  pool->AddJob((new TTestJob(fJournal, 2))->Rejected());
  fGate.Signal();
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fFinished, 2));
  EXPECT_EQ((std::vector<int>{2}), fJournal.Get(fJournal.fRejected));
  EXPECT_EQ((std::vector<int>{0, 1}), fJournal.Get(fJournal.fExecuted));
}

TEST_F(TThreadPoolTest, ARaisingJobStillReachesJobFinishedAndTheWorkerGoesOn) {
  exceptionrecorder::Clear();
  auto pool = MakePool(1, true);
  auto* raising = (new TTestJob(fJournal, 1))->Raising();
  pool->AddJob(raising);
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fFinished, 1));
  const auto entries = exceptionrecorder::Snapshot();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(exceptionrecorder::TRecordKind::rkCaughtException, entries[0].fKind);
  EXPECT_EQ(u"TPoolWorker.Execute", entries[0].fName);
  EXPECT_EQ(u"Exception: Job failed on purpose", entries[0].fValue);
  pool->AddJob(new TTestJob(fJournal, 2));
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fFinished, 2));
  EXPECT_EQ((std::vector<int>{1, 2}), fJournal.Get(fJournal.fFinished));
  EXPECT_EQ(2u, pool->Worker(0).JobsDone());
  // The raise skipped AfterExecute; the next job ran all three.
  EXPECT_EQ((std::vector<int>{11, 12, 21, 22, 23}), fJournal.Get(fJournal.fPhases));
}

TEST_F(TThreadPoolTest, QueuedJobsAreDiscardedInQueueOrderOnDestruction) {
  auto pool = MakePool(1, false);
  pool->AddJob(new TTestJob(fJournal, 1));
  pool->AddJob(new TTestJob(fJournal, 2));
  pool->InsertJob(new TTestJob(fJournal, 0));
  pool.reset();
  EXPECT_EQ((std::vector<int>{0, 1, 2}), fJournal.Get(fJournal.fDiscarded));
  EXPECT_TRUE(fJournal.Get(fJournal.fExecuted).empty());
  EXPECT_TRUE(fJournal.Get(fJournal.fStarted).empty());
}

TEST_F(TThreadPoolTest, TerminationLetsTheRunningJobFinishAndEndsThePhase) {
  auto pool = MakePool(1, true);
  // The job runs until termination begins; the dispatcher has then left its
  // loop, so the job is collected while the pool stops.
  pool->AddJob((new TTestJob(fJournal, 1))->GatedBy(&fEntered, &pool->fTerminating));
  ASSERT_TRUE(fEntered.WaitFor(30000));
  pool->Terminate();
  EXPECT_TRUE(pool->Worker(0).Finished());
  EXPECT_EQ((std::vector<int>{1}), fJournal.Get(fJournal.fFinished));
  EXPECT_EQ(1u, fJournal.Get(fJournal.fStopped).size());
  EXPECT_EQ(1u, fJournal.Get(fJournal.fTerminated).size());
  // Accepted after termination, discarded at destruction.
  pool->AddJob(new TTestJob(fJournal, 2));
  pool.reset();
  EXPECT_EQ((std::vector<int>{2}), fJournal.Get(fJournal.fDiscarded));
}

TEST_F(TThreadPoolTest, JobsFromSeveralThreadsEachRunAndFinishOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  auto pool = MakePool(4, true);
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) pool->AddJob(new TTestJob(fJournal, t * kPerThread + i));
    });
  }
  for (auto& producer : producers) producer.join();
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fFinished, kThreads * kPerThread));
  std::vector<int> finished = fJournal.Get(fJournal.fFinished);
  std::sort(finished.begin(), finished.end());
  for (int i = 0; i < kThreads * kPerThread; ++i) ASSERT_EQ(i, finished[static_cast<size_t>(i)]);
  uint32_t done = 0;
  for (uint32_t w = 0; w < pool->PoolSize(); ++w) done += pool->Worker(w).JobsDone();
  EXPECT_EQ(static_cast<uint32_t>(kThreads * kPerThread), done);
}

// One start wakes one worker; each woken worker that finds more jobs queued
// wakes the next, so every worker ends up busy. A wake-up chain that stops
// early leaves jobs queued behind a busy worker: the gated jobs then never
// all run at once and the test times out on fEntered.
TEST_F(TThreadPoolTest, QueuedJobsReachEveryWorkerFromOneStart) {
  constexpr int kWorkers = 4;
  auto pool = MakePool(kWorkers, false);
  TEventObject entered("Test.entered", false, false);
  std::atomic<int> running{0};
  struct TCountingJob : TTestJob {
    TCountingJob(TJournal& aJournal, int aId, std::atomic<int>& aRunning, TEventObject& aAll, TEventObject& aGate)
        : TTestJob(aJournal, aId), fRunning(aRunning), fAll(aAll), fGate(aGate) {}
    void Execute(uint32_t aWorkerId) override {
      if (++fRunning == kWorkers) fAll.Signal();
      fGate.WaitFor();  // manual reset: one Signal opens it for all
      TTestJob::Execute(aWorkerId);
    }
    std::atomic<int>& fRunning;
    TEventObject& fAll;
    TEventObject& fGate;
  };
  struct TOpen {  // also when an assertion leaves early: the pool must be able to end
    TEventObject& gate;
    ~TOpen() { gate.Signal(); }
  } open{fGate};
  for (int i = 0; i < kWorkers; ++i) pool->AddJob(new TCountingJob(fJournal, i, running, entered, fGate));
  pool->StartPool();
  ASSERT_TRUE(entered.WaitFor(30000));
  fGate.Signal();
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fFinished, kWorkers));
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fStopped, 1));
  EXPECT_EQ(1u, fJournal.Get(fJournal.fStarted).size());
  for (uint32_t w = 0; w < pool->PoolSize(); ++w) EXPECT_EQ(1u, pool->Worker(w).JobsDone()) << w;
}

TEST_F(TThreadPoolTest, FinishedJobsAreDestroyedByTheGarbageCollector) {
  auto pool = TThreadEx::Create<TThreadPool>(2, 0);
  pool->SetAutoStart(true);
  pool->AddJob(new TTestJob(fJournal, 1));
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fDestroyed, 1));
  EXPECT_EQ(TGarbageCollector::Instance()->ThreadId(), fJournal.fLastDestroyer.load());
}

// A job freed on its worker: the collector's thread is not woken for it.
TEST_F(TThreadPoolTest, AJobFreedWhenFinishedIsDestroyedOnItsWorker) {
  struct TFreedJob : TTestJob {
    using TTestJob::TTestJob;
    bool FreeWhenFinished() const noexcept override { return true; }
  };
  auto pool = TThreadEx::Create<TThreadPool>(1, 0);
  pool->SetAutoStart(true);
  pool->AddJob(new TFreedJob(fJournal, 1));
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fDestroyed, 1));
  EXPECT_EQ(pool->Worker(0).ThreadId(), fJournal.fLastDestroyer.load());
}

// The phase hooks run where the phase changes: the start on the submitting
// thread, before AddJob returns (no hop to the pool's thread), the stop on
// the worker that fell idle last. A pool whose hooks may wait has both on its
// own thread instead.
TEST_F(TThreadPoolTest, PhaseHooksRunOnTheThreadThatChangesThePhase) {
  for (const bool mayWait : {false, true}) {
    SCOPED_TRACE(mayWait ? "hooks may wait" : "hooks never wait");
    const size_t stopsBefore = fJournal.Get(fJournal.fStopped).size();
    auto pool = MakePool(1, true);
    pool->fMayWait = mayWait;
    // The job ends only after AddJob has returned: one that ends while the
    // submitter still holds the hooks leaves the stop to the submitter.
    fJobGate.Reset();
    pool->AddJob((new TTestJob(fJournal, 1))->GatedBy(nullptr, &fJobGate));
    fJobGate.Signal();
    ASSERT_TRUE(fJournal.WaitFor(fJournal.fStopped, stopsBefore + 1));
    const std::vector<uint32_t> threads = pool->HookThreads();
    ASSERT_EQ(2u, threads.size());
    if (mayWait) {
      EXPECT_EQ(pool->ThreadId(), threads[0]);
      EXPECT_EQ(pool->ThreadId(), threads[1]);
    } else {
      EXPECT_EQ(platform::CurrentThreadId(), threads[0]);
      EXPECT_EQ(pool->Worker(0).ThreadId(), threads[1]);
    }
  }
}

// A job submitted while the last worker is still in PoolStopped finds a hook
// under way: the submitter leaves the start to that worker, which makes it
// once PoolStopped returns. A start that is dropped there leaves the job
// queued for ever; one made by the submitter runs PoolStarted beside
// PoolStopped.
TEST_F(TThreadPoolTest, AStartAskedForDuringPoolStoppedIsMadeAfterIt) {
  auto pool = MakePool(1, true);
  TEventObject inStop("Test.inStop", false, false);
  ASSERT_TRUE(HoldTheStopOnTheWorker(*pool, inStop));
  pool->AddJob(new TTestJob(fJournal, 2));  // returns at once: the worker holds the hooks
  EXPECT_EQ(1u, fJournal.Get(fJournal.fStarted).size());
  fGate.Signal();
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fFinished, 2));
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fStopped, 2));
  EXPECT_EQ(2u, fJournal.Get(fJournal.fStarted).size());
  EXPECT_FALSE(pool->fOverlap.load());
  const std::vector<uint32_t> threads = pool->HookThreads();
  ASSERT_EQ(4u, threads.size());
  EXPECT_EQ(pool->Worker(0).ThreadId(), threads[2]);  // the second start, on the worker
}

// Termination while a phase hook runs on a worker: the pool's end waits for
// the hook, so PoolTerminated never runs beside PoolStopped. The hook is held
// until termination has begun and for a while after (a faulty pool ends
// within that while).
TEST_F(TThreadPoolTest, TerminationWaitsForAPhaseHookUnderWayOnAWorker) {
  auto pool = MakePool(1, true);
  TEventObject inStop("Test.inStop", false, false);
  ASSERT_TRUE(HoldTheStopOnTheWorker(*pool, inStop));
  std::thread opener([&] {
    pool->fTerminating.WaitFor();
    pool->fEnded.WaitFor(300);
    fGate.Signal();
  });
  pool->Terminate();
  opener.join();
  EXPECT_EQ(1, pool->fStopsBeforeEnd.load());
  EXPECT_EQ(1u, fJournal.Get(fJournal.fTerminated).size());
}

TEST(TThreadPool, PoolSizeIsFixed) {
  struct TCase {
    uint32_t fValue;
    const char* fMessage;
  };
  const TCase cases[] = {
      {0, "SetPoolSize: Pool size cannot be 0"},
      {1, "SetPoolSize: Threadpool does not support dynamic size yet"},
      {8, "SetPoolSize: Threadpool does not support dynamic size yet"},
  };
  auto pool = TThreadEx::Create<TThreadPool>(2, 7);
  for (const TCase& c : cases) {
    try {
      pool->SetPoolSize(c.fValue);
      ADD_FAILURE() << "no exception for " << c.fValue;
    } catch (const EThreadPoolException& e) {
      EXPECT_EQ(c.fMessage, e.Message());
    }
  }
  EXPECT_EQ(2u, pool->PoolSize());
  EXPECT_EQ(7, pool->Priority());
}

TEST(TThreadPool, SubmittingNoJobRaisesAndQueuesNothing) {
  auto pool = TThreadEx::Create<TThreadPool>(1, 0);
  EXPECT_THROW(pool->AddJob(nullptr), EThreadPoolException);
  EXPECT_THROW(pool->InsertJob(nullptr), EThreadPoolException);
  EXPECT_EQ(0u, pool->JobCount());
}

TEST(TThreadPool, MoreWorkersThanOneWaitTakesFailsConstruction) {
  try {
    TThreadPool pool(63, 0);
    ADD_FAILURE() << "no exception";
  } catch (const EEventListException& e) {
    EXPECT_EQ("Add: Cannot handle more than 64 event objects", e.Message());
  }
}

// A worker stores its ready status one step before it sets its ready event.
// A dispatcher woken by another worker in that window must leave it alone:
// collecting it then leaves the event set on an idle worker, the wait returns
// that worker for ever (a busy loop), and the job watcher, last in the wait,
// never wins again, so a later job no longer starts the pool's phase.
namespace readywindow {
TEventObject* gPaused = nullptr;
TEventObject* gRelease = nullptr;
void HoldWorkerZero(uint32_t aWorkerId) {
  if (aWorkerId != 0 || gPaused == nullptr) return;
  TEventObject* paused = std::exchange(gPaused, nullptr);  // once
  paused->Signal();
  gRelease->WaitFor();
}
}  // namespace readywindow

TEST_F(TThreadPoolTest, AWorkerBetweenReadyStatusAndEventIsNotCollectedEarly) {
  TEventObject paused("Test.paused", false, false);
  TEventObject release("Test.release", false, false);
  readywindow::gPaused = &paused;
  readywindow::gRelease = &release;
  TPoolWorker::SetReadyWindowHookForTests(&readywindow::HoldWorkerZero);
  struct TUnhook {
    ~TUnhook() { TPoolWorker::SetReadyWindowHookForTests(nullptr); }
  } unhook;

  auto pool = MakePool(2, true);
  pool->AddJob(new TTestJob(fJournal, 1));  // worker 0, held in the window
  ASSERT_TRUE(paused.WaitFor(30000));
  pool->AddJob(new TTestJob(fJournal, 2));  // worker 1: its ready event wakes the dispatcher
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fFinished, 1));
  EXPECT_EQ(2, fJournal.Get(fJournal.fFinished).front());  // job 1 was not collected with it
  release.Signal();
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fStopped, 1));
  for (uint32_t i = 0; i < pool->PoolSize(); ++i) {
    EXPECT_FALSE(pool->Worker(i).Status() == TPoolWorkerStatus::pwsIdle && pool->Worker(i).ReadyToCollect()) << i;
  }
  // The dispatcher sleeps again: a new job reaches it through the job watcher.
  pool->AddJob(new TTestJob(fJournal, 3));
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fExecuted, 3));
  EXPECT_EQ(2u, fJournal.Get(fJournal.fStarted).size());
}

// A second Terminate, from another thread, returns only once the first has
// stopped every thread of the pool.
TEST_F(TThreadPoolTest, ASecondTerminateReturnsOnlyWhenTheFirstIsDone) {
  auto pool = MakePool(1, true);
  OccupyTheWorker(*pool);
  std::thread first([&] { pool->Terminate(); });  // waits for the running job
  ASSERT_TRUE(pool->fTerminating.WaitFor(30000));
  // The second caller lets the job end only once it is inside Terminate.
  pool->fOnTerminatedAgain = [&] { fGate.Signal(); };
  bool workerEnded = false;
  std::thread second([&] {
    pool->Terminate();
    workerEnded = pool->Worker(0).Finished();
  });
  second.join();
  first.join();
  EXPECT_TRUE(workerEnded);
  pool->fOnTerminatedAgain = nullptr;
}

// A job that ends its own pool does not wait for its own worker (which would
// wait for the job): it returns, and the pool ends once the job has returned.
TEST_F(TThreadPoolTest, AJobThatTerminatesItsOwnPoolDoesNotDeadlock) {
  auto pool = MakePool(2, true);
  struct TTerminatingJob : TTestJob {
    TTerminatingJob(TJournal& aJournal, TThreadPool& aPool) : TTestJob(aJournal, 7), fPool(aPool) {}
    void Execute(uint32_t aWorkerId) override {
      fPool.Terminate();
      TTestJob::Execute(aWorkerId);
    }
    TThreadPool& fPool;
  };
  pool->AddJob(new TTerminatingJob(fJournal, *pool));
  ASSERT_TRUE(fJournal.WaitFor(fJournal.fExecuted, 1));
  pool.reset();  // waits for the worker that ran the job
  EXPECT_EQ((std::vector<int>{7}), fJournal.Get(fJournal.fExecuted));
}

// Once the queue has been discarded, nobody takes jobs off it again: a job
// submitted afterwards is discarded (and freed) at once.
TEST_F(TThreadPoolTest, JobsSubmittedAfterTheDiscardAreDiscardedAtOnce) {
  auto pool = MakePool(1, true);
  pool->TerminateAndDiscard();
  pool->AddJob(new TTestJob(fJournal, 4));
  pool->AddJobs({new TTestJob(fJournal, 5), new TTestJob(fJournal, 6)});
  EXPECT_EQ((std::vector<int>{4, 5, 6}), fJournal.Get(fJournal.fDiscarded));
  EXPECT_EQ(0u, pool->JobCount());
  EXPECT_TRUE(fJournal.WaitFor(fJournal.fDestroyed, 3));  // while the pool still exists
}

TEST(TPoolWorker, AJobHandedToATerminatedWorkerIsDestroyedWithTheWorker) {
  TJournal journal;
  auto worker = std::make_unique<TPoolWorker>("Test:TPoolWorker(0)", 0);
  worker->Terminate();
  ASSERT_TRUE(worker->WaitFor(30000));
  worker->ProcessJob(new TTestJob(journal, 1));
  EXPECT_EQ(TPoolWorkerStatus::pwsBusy, worker->Status());
  worker.reset();
  EXPECT_TRUE(journal.Get(journal.fExecuted).empty());
  EXPECT_EQ((std::vector<int>{1}), journal.Get(journal.fDestroyed));
}

}  // namespace
