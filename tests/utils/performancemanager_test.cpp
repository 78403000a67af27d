/*
 * Tests TPerformanceManagerInstance against a counter the test moves by hand. StartTimer and
 * PauseTimer add each run to a named timer, which keeps the run count, the smallest and largest
 * run, and the info and index of the largest. Timers are kept per thread, and a Start on a running
 * timer counts as a new run. The TPerformanceManager facade accepts calls but returns 0 and has no
 * instance.
 */
#include "utils/performancemanager.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A clock the test moves by hand: one unit per millisecond.
int64_t gNow = 0;
int64_t FakeCounter() { return gNow; }

TEST(TPerformanceManagerInstance, AccumulatesTotalMinMaxAndSlowestInfo) {
  TPerformanceManagerInstance manager(&FakeCounter, 1000);
  const struct {
    int64_t ms;
    const char* info;
  } runs[] = {{5, "five"}, {1, "one"}, {3, "three"}};
  int64_t total = 0;
  for (const auto& run : runs) {
    manager.StartTimer("load", run.info);
    gNow += run.ms;
    // PauseTimer returns the running total: 5, then 6, then 9.
    total = manager.PauseTimer("load");
  }
  EXPECT_EQ(9, total);
  const TPerformanceSnapshot timer = manager.Snapshot("load");
  EXPECT_EQ(3, timer.Counter);
  EXPECT_EQ(1, timer.TimerMin);
  EXPECT_EQ(5, timer.TimerMax);
  EXPECT_EQ("five", timer.InfoMax);
  // The slowest run was the first one, so IndexMax counts runs from 1.
  EXPECT_EQ(1, timer.IndexMax);
  EXPECT_EQ(TTimerStatus::tsIdle, timer.TimerStatus);
}

TEST(TPerformanceManagerInstance, RestartCountsAndUnknownPauseIsZero) {
  TPerformanceManagerInstance manager(&FakeCounter, 1000);
  // Pausing a name that was never started raises nothing and returns 0.
  EXPECT_EQ(0, manager.PauseTimer("never"));
  manager.StartTimer("t");
  manager.StartTimer("t");  // running: marked invalid, then restarted
  EXPECT_EQ(2, manager.Snapshot("t").Counter);
  EXPECT_EQ(TTimerStatus::tsRunning, manager.Snapshot("t").TimerStatus);
}

TEST(TPerformanceManagerInstance, ThreadsGetTheirOwnStopwatch) {
  TPerformanceManagerInstance manager(&FakeCounter, 1000);
  manager.StartTimer("shared");
  int64_t otherCount = -1;
  // The other thread starts the same name but sees a count of 1, not 2, and its Pause leaves the
  // main thread's timer running.
  std::thread([&] {
    manager.StartTimer("shared");
    otherCount = manager.Snapshot("shared").Counter;
    manager.PauseTimer("shared");
  }).join();
  EXPECT_EQ(1, otherCount);
  EXPECT_EQ(1, manager.Snapshot("shared").Counter);
  EXPECT_EQ(TTimerStatus::tsRunning, manager.Snapshot("shared").TimerStatus);
}

TEST(TPerformanceManager, FacadeIsInertAndCreatesNothing) {
  TPerformanceManager::StartTimer("x");
  EXPECT_EQ(0, TPerformanceManager::PauseTimer("x"));
  EXPECT_EQ(nullptr, TPerformanceManager::Peek());
}

}  // namespace
