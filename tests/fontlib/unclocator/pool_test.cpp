// The grabber pool's jobs and its read budget: a job reserves what its files
// need as one amount (so it never waits for bytes it holds itself), and
// nothing a job reserved outlives the pool, also when the pool stops a read.
#include "fontlib/unclocator/pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fontlib/unclocator/fixturetree.h"

namespace {

using testsupport::FixtureTree;

// What a request's Done saw; the test waits for it, bounded.
class Outcome {
 public:
  TUNCLocatorGrabberRequest::TReady Callback() {
    return [this](TUNCLocatorGrabberRequest* aRequest) {
      std::lock_guard<std::mutex> guard(fLock);
      fSize1 = aRequest->fFile1.fSize;
      fSize2 = aRequest->fFile2.fSize;
      fSecond = aRequest->fFile2Present;
      fResult = aRequest->fResult;
      fDone = true;
      fChanged.notify_all();
    };
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, std::chrono::seconds(20), [&] { return fDone; });
  }
  bool Done() {
    std::lock_guard<std::mutex> guard(fLock);
    return fDone;
  }
  std::vector<uint32_t> Sizes() {
    std::lock_guard<std::mutex> guard(fLock);
    return fSecond ? std::vector<uint32_t>{fSize1, fSize2} : std::vector<uint32_t>{fSize1};
  }
  bool Result() {
    std::lock_guard<std::mutex> guard(fLock);
    return fResult;
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fDone = false;
  uint32_t fSize1 = 0;
  uint32_t fSize2 = 0;
  bool fSecond = false;
  bool fResult = false;
};

TEST(TUNCLocatorGrabberPool, AJobReservesWhatItsFilesNeedAsOneAmount) {
  constexpr uint64_t kBudget = 100;
  FixtureTree tree("grab-budget");
  const auto W = FixtureTree::Wire;
  const struct {
    const char* name;
    std::vector<std::vector<size_t>> jobs;  // per job: the sizes of its one or two files
  } cases[] = {
      // Each file fits, the two together do not: reserving the second while
      // holding the first waited for ever.
      {"two files over the budget together", {{60, 60}}},
      {"a need larger than the whole budget, read alone", {{150}, {70, 90}}},
      // Two jobs that each held their first file waited for each other.
      {"two jobs of two files each", {{50, 50}, {50, 50}}},
      {"within the budget", {{10, 20}, {30}}},
  };
  int fileNo = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = TThreadEx::Create<TUNCLocatorGrabberPool>(kBudget);
    std::vector<std::unique_ptr<Outcome>> outcomes;
    for (const auto& sizes : c.jobs) {
      std::vector<std::u16string> paths;
      for (size_t size : sizes) paths.push_back(W(tree.File("f" + std::to_string(++fileNo) + ".ttf", size)));
      outcomes.push_back(std::make_unique<Outcome>());
      auto request = MakeManaged<TUNCLocatorGrabberRequest>(outcomes.back()->Callback());
      pool->Grab(request.get(), paths[0], paths.size() > 1 ? paths[1] : std::u16string());
    }
    for (size_t i = 0; i < c.jobs.size(); ++i) {
      ASSERT_TRUE(outcomes[i]->Wait()) << "job " << i << " was never answered";
      const std::vector<uint32_t> expected(c.jobs[i].begin(), c.jobs[i].end());
      EXPECT_EQ(outcomes[i]->Sizes(), expected);
      EXPECT_TRUE(outcomes[i]->Result());
    }
  }
}

// Holds a job inside the read of its second file until the pool stops.
struct HoldSecondRead {
  static inline std::mutex sLock;
  static inline std::condition_variable sChanged;
  static inline bool sHolding = false;
  static inline std::u16string sPath;

  static void Hook(const std::u16string& aPath, platform::Handle aStop) {
    {
      std::lock_guard<std::mutex> guard(sLock);
      if (aPath != sPath) return;
      sHolding = true;
      sChanged.notify_all();
    }
    platform::WaitOne(aStop, 20000);
  }
  static bool WaitHolding() {
    std::unique_lock<std::mutex> lock(sLock);
    return sChanged.wait_for(lock, std::chrono::seconds(20), [] { return sHolding; });
  }
};

TEST(TUNCLocatorGrabberPool, AStoppedGrabLeavesNothingReservedBehindThePool) {
  FixtureTree tree("grab-stop");
  const auto file1 = FixtureTree::Wire(tree.File("first.pfm", 300));
  const auto file2 = FixtureTree::Wire(tree.File("second.pfb", 700));
  HoldSecondRead::sPath = file2;
  TUNCLocatorGrabberJob::SetReadHookForTests(&HoldSecondRead::Hook);
  Outcome outcome;
  // The test keeps the request past the pool, as a node's reply path or a
  // job waiting for the collector may.
  auto request = MakeManaged<TUNCLocatorGrabberRequest>(outcome.Callback());
  auto pool = TThreadEx::Create<TUNCLocatorGrabberPool>(1000);
  pool->Grab(request.get(), file1, file2);
  ASSERT_TRUE(HoldSecondRead::WaitHolding());
  pool.reset();  // stops the read of the second file; the budget goes with the pool
  TUNCLocatorGrabberJob::SetReadHookForTests(nullptr);
  EXPECT_FALSE(outcome.Done());  // a stopping pool sends no reply
  // Whatever the job read was given back before the pool went: releasing the
  // request now touches no budget.
  EXPECT_EQ(request->fFile1.fData, nullptr);
  EXPECT_EQ(request->fFile1.fSize, 0u);
  request.reset();
}

}  // namespace
