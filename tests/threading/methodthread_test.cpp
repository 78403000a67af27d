/*
 * Tests that a TMethodThread runs its method once and then its ready callback, passing itself as
 * sender, whether it is started by Run, terminated first or destroyed without being started. A
 * probe counts what ran and signals when the callback is done, so each test waits on that event
 * and not on elapsed time.
 */
#include "threading/methodthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "debug/exceptionrecorder.h"
#include "threading/synchronisation.h"

namespace {

// Counts the method's runs and the callback's calls; the callback signals.
struct TProbe {
  std::atomic<int> fRuns{0};
  std::atomic<int> fCallbacks{0};
  std::atomic<TAbstractMethodThread*> fSender{nullptr};
  // Starts at -1 so that a callback that never ran is told apart from one that saw no runs.
  std::atomic<int> fRunsSeenByCallback{-1};
  // Starts unsignalled and, being manual-reset, stays signalled after the one callback.
  TEventObject fCalledBack{"TProbe.fCalledBack", false, false};

  TMethodThreadMethod Method() {
    return [this] { ++fRuns; };
  }
  TMethodThreadReadyCallback Callback() {
    return [this](TAbstractMethodThread* aSender) {
      fSender = aSender;
      fRunsSeenByCallback = fRuns.load();
      ++fCallbacks;
      fCalledBack.Signal();
    };
  }
};

// However the body is released, it runs the method once, then the callback.
struct TReleaseCase {
  const char* fName;
  void (*fRelease)(std::unique_ptr<TMethodThread>&);
};

class TMethodThreadReleaseTest : public testing::TestWithParam<TReleaseCase> {};

TEST_P(TMethodThreadReleaseTest, RunsTheMethodOnceThenTheCallback) {
  TProbe probe;
  auto thread = std::make_unique<TMethodThread>("Test.fStopMethod", probe.Method(), probe.Callback());
  // Kept before the release because DestroyedNeverRun leaves thread null; only the address is
  // compared afterwards.
  TMethodThread* const self = thread.get();
  GetParam().fRelease(thread);
  // A null pointer means the release destroyed the thread, which by then must have run the method
  // and the callback, since the checks follow at once.
  if (thread) {
    ASSERT_TRUE(probe.fCalledBack.WaitFor(30000));
    ASSERT_TRUE(thread->WaitFor(30000));
    thread.reset();
  }
  EXPECT_EQ(1, probe.fRuns.load());
  EXPECT_EQ(1, probe.fCallbacks.load());
  EXPECT_EQ(1, probe.fRunsSeenByCallback.load());
  EXPECT_EQ(self, probe.fSender.load());
}

INSTANTIATE_TEST_SUITE_P(
    Releases, TMethodThreadReleaseTest,
    testing::Values(TReleaseCase{"RunTwice",
                                 [](std::unique_ptr<TMethodThread>& t) {
                                   t->Run();
                                   // The second Run must not start the method again.
                                   t->Run();
                                 }},
                    TReleaseCase{"TerminatedBeforeRun", [](std::unique_ptr<TMethodThread>& t) { t->Terminate(); }},
                    TReleaseCase{"DestroyedNeverRun", [](std::unique_ptr<TMethodThread>& t) { t.reset(); }}),
    [](const testing::TestParamInfo<TReleaseCase>& aInfo) { return std::string(aInfo.param.fName); });

TEST(TMethodThread, WaitsForRun) {
  TProbe probe;
  TMethodThread thread("Test.fWaiting", probe.Method(), probe.Callback());
  // Name gives back the constructor's name as UTF-16.
  EXPECT_EQ(u"Test.fWaiting", thread.Name());
  // Not released: the method does not run (a faulty thread would within this wait).
  EXPECT_FALSE(probe.fCalledBack.WaitFor(100));
  EXPECT_EQ(0, probe.fRuns.load());
  thread.Run();
  EXPECT_TRUE(probe.fCalledBack.WaitFor(30000));
}

TEST(TMethodThread, AnExceptionInTheMethodIsContainedAndTheCallbackStillRuns) {
  // Cleared first so that the empty snapshot below covers only this thread.
  exceptionrecorder::Clear();
  TProbe probe;
  TMethodThread thread("Test.fRaising", [] { throw Exception("Stop failed on purpose"); }, probe.Callback());
  thread.Run();
  ASSERT_TRUE(probe.fCalledBack.WaitFor(30000));
  ASSERT_TRUE(thread.WaitFor(30000));
  // The body ended normally: an escaping exception would have marked the
  // thread terminated and been recorded by the thread body.
  EXPECT_FALSE(thread.Terminated());
  EXPECT_TRUE(exceptionrecorder::Snapshot().empty());
  EXPECT_EQ(1, probe.fCallbacks.load());
}

TEST(TMethodThread, WithoutAMethodConstructionFails) {
  try {
    // Both functions are empty; the missing method makes the constructor itself raise.
    TMethodThread thread("Test.fNoMethod", TMethodThreadMethod(), TMethodThreadReadyCallback());
    ADD_FAILURE() << "no exception";
  } catch (const EAssertionException& e) {
    EXPECT_EQ("Method is not assigned", e.Message());
  }
}

TEST(TMethodThread, WithoutACallbackTheMethodStillRuns) {
  TProbe probe;
  auto thread = std::make_unique<TMethodThread>("Test.fNoCallback", probe.Method(), TMethodThreadReadyCallback());
  thread->Run();
  // Without a callback there is no event to wait on, so the test waits for the thread to end.
  ASSERT_TRUE(thread->WaitFor(30000));
  EXPECT_EQ(1, probe.fRuns.load());
}

}  // namespace
