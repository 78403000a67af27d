// The grabber pool's read budget: a reservation that does not fit waits until
// bytes are given back (or the pool stops), and a file larger than the whole
// budget is read alone. Waiting is observed through the wait hook, not timed.
#include "fontlib/unclocator/readbudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Counts the waits the budget starts and lets the test wait for one.
class WaitWatch {
 public:
  void operator()() {
    std::lock_guard<std::mutex> guard(fLock);
    ++fWaits;
    fChanged.notify_all();
  }
  void WaitFor(int aCount) {
    std::unique_lock<std::mutex> lock(fLock);
    ASSERT_TRUE(fChanged.wait_for(lock, std::chrono::seconds(30), [&] { return fWaits >= aCount; }));
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  int fWaits = 0;
};

class ReadBudget : public testing::Test {
 protected:
  void SetUp() override { fBudget.SetWaitHookForTests([this] { fWatch(); }); }
  ~ReadBudget() override { platform::HandleClose(fStop); }

  TUNCLocatorReadBudget fBudget{100};
  WaitWatch fWatch;
  platform::Handle fStop = platform::EventCreate(true, false);
};

TEST_F(ReadBudget, AReservationThatDoesNotFitWaitsForBytesGivenBack) {
  ASSERT_TRUE(fBudget.Reserve(60, fStop));
  std::atomic<bool> got{false};
  std::thread second([&] { got = fBudget.Reserve(60, fStop); });
  fWatch.WaitFor(1);
  EXPECT_FALSE(got);
  EXPECT_EQ(fBudget.InUse(), 60u);
  fBudget.Release(60);
  second.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(fBudget.InUse(), 60u);
}

TEST_F(ReadBudget, AFileLargerThanTheBudgetIsReadAloneAndStoppingEndsAWait) {
  ASSERT_TRUE(fBudget.Reserve(500, fStop));  // nothing else held
  EXPECT_EQ(fBudget.InUse(), 500u);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = fBudget.Reserve(1, fStop) ? 1 : 0; });
  fWatch.WaitFor(1);
  platform::EventSet(fStop);
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(fBudget.InUse(), 500u);
  {
    TUNCLocatorReadReservation held(&fBudget, 500);
  }
  EXPECT_EQ(fBudget.InUse(), 0u);
}

}  // namespace
