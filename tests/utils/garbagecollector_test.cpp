#include "utils/garbagecollector.h"

#include <gtest/gtest.h>

#include "support/helper_program.h"
#include "support/tracelines.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "threading/synchronisation.h"

namespace {

// Where the objects of one test report their destruction: in order, with
// the destroying thread, and with an event per destruction to wait on.
struct TFreedLog {
  std::mutex fLock;
  std::condition_variable fFreed;
  std::vector<int> fIds;           // guarded by fLock
  std::vector<uint32_t> fThreads;  // guarded by fLock

  void Add(int aId) {
    // Notified under the lock: a waiter that wakes may destroy the log at
    // once, so nothing may touch it after the lock is released.
    std::lock_guard<std::mutex> guard(fLock);
    fIds.push_back(aId);
    fThreads.push_back(platform::CurrentThreadId());
    fFreed.notify_all();
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(fLock);
    return fIds.size();
  }
  std::vector<int> Ids() {
    std::lock_guard<std::mutex> guard(fLock);
    return fIds;
  }
  std::vector<uint32_t> Threads() {
    std::lock_guard<std::mutex> guard(fLock);
    return fThreads;
  }
  // Waits (bounded, so a fault fails instead of hanging) until aCount
  // objects were freed.
  bool WaitForCount(size_t aCount) {
    std::unique_lock<std::mutex> lock(fLock);
    return fFreed.wait_for(lock, std::chrono::seconds(30), [&] { return fIds.size() >= aCount; });
  }
};

class TTracked : public TObjectEx {
 public:
  TTracked(TFreedLog& aLog, int aId) : fLog(aLog), fId(aId) {}
  ~TTracked() override { fLog.Add(fId); }

 private:
  TFreedLog& fLog;
  const int fId;
};

// Holds the collector inside a batch: its destructor says it has begun and
// waits until the test releases it.
class TBlocking : public TObjectEx {
 public:
  TBlocking(TEventObject& aEntered, TEventObject& aRelease) : fEntered(aEntered), fRelease(aRelease) {}
  ~TBlocking() override {
    fEntered.Signal();
    fRelease.WaitFor();
  }

 private:
  TEventObject& fEntered;
  TEventObject& fRelease;
};

class TGarbageCollectorTest : public testing::Test {
 protected:
  // Puts the collector thread inside a batch that ends on Release().
  void HoldABatch() {
    fCollector->Collect(new TBlocking(fEntered, fRelease));
    ASSERT_TRUE(fEntered.WaitFor(30000));
  }
  void Release() { fRelease.Signal(); }

  TFreedLog fLog;
  TEventObject fEntered{"Test.fEntered", false, false};
  TEventObject fRelease{"Test.fRelease", false, false};
  std::unique_ptr<TGarbageCollectorInstance> fCollector = std::make_unique<TGarbageCollectorInstance>();
};

TEST_F(TGarbageCollectorTest, ObjectsCollectedDuringABatchAreFreedOnTheNextWakeUp) {
  HoldABatch();
  EXPECT_TRUE(fCollector->IsBusy());
  fCollector->Collect(new TTracked(fLog, 1));
  fCollector->CollectList({new TTracked(fLog, 2), nullptr, new TTracked(fLog, 3)});
  EXPECT_EQ(3u, fCollector->PendingCount());
  EXPECT_EQ(0u, fLog.Count());
  Release();
  ASSERT_TRUE(fLog.WaitForCount(3));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), fLog.Ids());
  for (uint32_t thread : fLog.Threads()) EXPECT_EQ(fCollector->ThreadId(), thread);
  EXPECT_EQ(3, fCollector->Max());
  EXPECT_EQ(3u, fCollector->Total());
}

// Terminated or inactive: both entry points free at once, on the caller's
// thread, in list order.
struct TInstantCase {
  const char* fName;
  void (*fSetUp)(TGarbageCollectorInstance&);
};

class TGarbageCollectorInstantTest : public TGarbageCollectorTest, public testing::WithParamInterface<TInstantCase> {};

TEST_P(TGarbageCollectorInstantTest, FreesAtOnceOnTheCallingThread) {
  GetParam().fSetUp(*fCollector);
  fCollector->Collect(new TTracked(fLog, 1));
  EXPECT_EQ(1u, fLog.Count());
  const std::vector<TObjectEx*> list{new TTracked(fLog, 2), new TTracked(fLog, 3)};
  fCollector->CollectList(list);
  EXPECT_EQ(2u, list.size());  // the list stays with the caller
  EXPECT_EQ((std::vector<int>{1, 2, 3}), fLog.Ids());
  for (uint32_t thread : fLog.Threads()) EXPECT_EQ(platform::CurrentThreadId(), thread);
  EXPECT_EQ(2u, fCollector->Total());
  EXPECT_FALSE(fCollector->IsBusy());
}

INSTANTIATE_TEST_SUITE_P(
    States, TGarbageCollectorInstantTest,
    testing::Values(TInstantCase{"Terminated", [](TGarbageCollectorInstance& c) { c.Terminate(); }},
                    TInstantCase{"Inactive", [](TGarbageCollectorInstance& c) { c.SetActive(false); }}),
    [](const testing::TestParamInfo<TInstantCase>& aInfo) { return std::string(aInfo.param.fName); });

TEST_F(TGarbageCollectorTest, CollectListOfAnEmptyListOnlyCounts) {
  fCollector->CollectList({});
  EXPECT_EQ(1u, fCollector->Total());
  EXPECT_EQ(0u, fCollector->PendingCount());
  EXPECT_FALSE(fCollector->IsBusy());
}

TEST_F(TGarbageCollectorTest, DeactivatingFreesThePendingAndReturnsWhenTheCollectorIsIdle) {
  HoldABatch();
  fCollector->Collect(new TTracked(fLog, 1));
  fCollector->Collect(new TTracked(fLog, 2));
  std::atomic<bool> returned{false};
  uint32_t setter = 0;
  std::thread deactivate([&] {
    setter = platform::CurrentThreadId();
    fCollector->SetActive(false);
    returned = true;
  });
  // The pending objects go at once, on the setter's thread ...
  ASSERT_TRUE(fLog.WaitForCount(2));
  // ... but the setter waits for the batch that the collector is freeing.
  EXPECT_FALSE(returned.load());
  EXPECT_TRUE(fCollector->IsBusy());
  Release();
  deactivate.join();
  EXPECT_TRUE(returned.load());
  EXPECT_FALSE(fCollector->IsBusy());
  for (uint32_t thread : fLog.Threads()) EXPECT_EQ(setter, thread);
  EXPECT_FALSE(fCollector->Active());
  // Nothing is kept pending any more.
  fCollector->Collect(new TTracked(fLog, 3));
  EXPECT_EQ(3u, fLog.Count());
  EXPECT_EQ(0u, fCollector->PendingCount());
}

TEST_F(TGarbageCollectorTest, ReactivatingQueuesAgain) {
  fCollector->SetActive(false);
  fCollector->SetActive(true);
  EXPECT_TRUE(fCollector->Active());
  fCollector->Collect(new TTracked(fLog, 1));
  ASSERT_TRUE(fLog.WaitForCount(1));
  EXPECT_EQ(fCollector->ThreadId(), fLog.Threads()[0]);
}

TEST_F(TGarbageCollectorTest, DestructionFreesWhatTheThreadLeftPending) {
  HoldABatch();
  fCollector->Collect(new TTracked(fLog, 1));
  // Told to terminate inside its batch, the collector stops after it and
  // leaves the pending object to the destructor.
  fCollector->Terminate();
  Release();
  fCollector.reset();
  EXPECT_EQ((std::vector<int>{1}), fLog.Ids());
  EXPECT_EQ(platform::CurrentThreadId(), fLog.Threads()[0]);
}

TEST_F(TGarbageCollectorTest, AnObjectFreedByTheCollectorMayHandOverMore) {
  // A destructor that hands another object over (an owner of pool jobs, say).
  class TOwner : public TObjectEx {
   public:
    TOwner(TGarbageCollectorInstance& aCollector, TFreedLog& aLog) : fCollector(aCollector), fLog(aLog) {}
    ~TOwner() override { fCollector.Collect(new TTracked(fLog, 2)); }

   private:
    TGarbageCollectorInstance& fCollector;
    TFreedLog& fLog;
  };
  fCollector->Collect(new TOwner(*fCollector, fLog));
  ASSERT_TRUE(fLog.WaitForCount(1));
  EXPECT_EQ((std::vector<int>{2}), fLog.Ids());
  EXPECT_EQ(2u, fCollector->Total());
}

TEST(TGarbageCollector, FacadeHandsObjectsToTheProcessWideCollectorThread) {
  TFreedLog log;
  TGarbageCollector::Collect(new TTracked(log, 1));
  TGarbageCollector::CollectList({new TTracked(log, 2)});
  ASSERT_TRUE(log.WaitForCount(2));
  for (uint32_t thread : log.Threads()) EXPECT_EQ(TGarbageCollector::Instance()->ThreadId(), thread);
  // The facade's report reaches the process-wide collector, whose line says
  // what it has freed; it writes under its thread class's tag.
  const std::vector<std::string> lines = testsupport::TraceLinesOf([] { TGarbageCollector::LogResults(); });
  bool reported = false;
  for (const std::string& line : lines) {
    reported = reported || line.find(" I TThreadEx: TGarbageCollector fMax: ") != std::string::npos;
  }
  EXPECT_TRUE(reported) << testing::PrintToString(lines);
}

// Freeing the collector waits for its thread; an object that thread frees may
// hand another object over meanwhile. The hand-over is refused (the object is
// freed at once), never blocked behind the freeing (in a process of its own:
// the collector is freed for good).
TEST(TGarbageCollector, FreeingTheCollectorWhileItsThreadHandsOverDoesNotDeadlock) {
  EXPECT_EQ(0, platform::ProcessRun(testsupport::HelperProgramPath("zvf_collector_teardown"), {}, 120000));
}

}  // namespace
