/*
 * Exercises TThreadEx start, suspension, termination, pausing, exceptions in Execute, destruction
 * and Synchronize, checking both the object's own flags and what the process-wide TThreadList
 * registry records. TTestThread runs a supplied body after signalling fEntered. Its TerminatedSet
 * override counts calls and signals fStop, so a body looping in RunUntilTerminated wakes as soon
 * as Terminate is called. RecordOf reads the registry by thread name, so each test gives its
 * thread its own name. Every wait is bounded by kBoundMs. The Synchronize tests assert that they
 * run on the main thread, because only that thread serves the queued calls.
 */
#include "threading/threadex.h"

#include <gtest/gtest.h>

#include "support/raised.h"

#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "debug/exceptionrecorder.h"
#include "support/helper_program.h"
#include "threading/synchronisation.h"
#include "threading/threadlist.h"

namespace {

// The bound of every wait the test thread makes: a thread that never comes
// fails the test instead of hanging the run.
constexpr uint32_t kBoundMs = 60000;

using testsupport::MessageOf;

// Gives each test's thread its own name, so RecordOf matches this test's registry record rather
// than one left by another test.
std::u16string UniqueThreadName(const char* aPrefix) {
  return platform::Utf8ToUtf16(testsupport::UniqueName(aPrefix));
}

// The newest registry record with this name.
threading::TThreadObjectSnapshot RecordOf(const std::u16string& aName) {
  // A default snapshot is returned when no record matches, so a missing thread shows up as
  // mismatched default fields.
  threading::TThreadObjectSnapshot found;
  for (auto& record : threading::TThreadList::Instance().Snapshot()) {
    // There is no break: a later record overwrites an earlier one, so the last record in snapshot
    // order wins.
    if (record.ThreadName == aName) found = record;
  }
  return found;
}

// A thread that runs a function; its destructor terminates and waits first.
class TTestThread : public TThreadEx {
 public:
  TTestThread(std::u16string aName, bool aSuspended, std::function<void(TTestThread&)> aBody)
      : TThreadEx(aName, aSuspended), fBody(std::move(aBody)) {}
  // The thread is stopped and awaited here, before fBody and the events that the body uses are
  // destroyed with the members.
  ~TTestThread() override { TerminateAndWait(); }

  // Signalled first in Execute, so a test knows the body has begun and, when it stays unsignalled,
  // that Execute never ran.
  TEventObject fEntered{"TTestThread.fEntered", false, false};
  TEventObject fStop{"TTestThread.fStop", false, false};  // set by Terminate
  // Lets a test check that a repeated Terminate reaches TerminatedSet only once.
  std::atomic<int> fTerminatedSetCalls{0};
  using TThreadEx::Terminated;

 protected:
  void Execute() override {
    fEntered.Signal();
    fBody(*this);
  }
  void TerminatedSet() override {
    ++fTerminatedSetCalls;
    fStop.Signal();
  }

 private:
  std::function<void(TTestThread&)> fBody;
};

// The flag is checked before every wait, so a Terminate made before the body began is not missed.
// Only TerminatedSet signals fStop.
void RunUntilTerminated(TTestThread& aThread) {
  while (!aThread.Terminated()) aThread.fStop.WaitFor();
}

TEST(TThreadEx, SuspendedThreadRunsNothingUntilStarted) {
  const std::u16string name = UniqueThreadName("Suspended");
  auto thread = TThreadEx::Create<TTestThread>(name, true, [](TTestThread&) {});
  EXPECT_FALSE(thread->Running());
  EXPECT_TRUE(thread->Suspended());
  // A 50 ms wait must time out: a suspended thread has not entered Execute yet.
  EXPECT_FALSE(thread->fEntered.WaitFor(50));
  thread->Start();
  EXPECT_TRUE(thread->Running());
  EXPECT_TRUE(thread->fEntered.WaitFor(kBoundMs));
  // The body is empty, so the thread finishes by itself. Terminated stays false because nobody
  // called Terminate.
  EXPECT_TRUE(thread->WaitFor(kBoundMs));
  EXPECT_TRUE(thread->Finished());
  EXPECT_FALSE(thread->Terminated());
  const threading::TThreadObjectSnapshot record = RecordOf(name);
  // The registry records the normal end as wsFinished with the text "Finished".
  EXPECT_EQ(TThreadExWaitState::wsFinished, record.ThreadState);
  EXPECT_EQ(u"Finished", record.ThreadStateInfo);
  EXPECT_EQ(thread->ThreadId(), record.ThreadId);
}

TEST(TThreadEx, TerminatingANeverStartedThreadSkipsExecute) {
  auto thread = TThreadEx::Create<TTestThread>(UniqueThreadName("NeverStarted"), true, [](TTestThread&) {});
  // The thread is still suspended, so Terminate lets it end without running Execute.
  thread->Terminate();
  EXPECT_TRUE(thread->WaitFor(kBoundMs));
  EXPECT_FALSE(thread->fEntered.IsSignalled());
  EXPECT_TRUE(thread->Finished());
  // A second Terminate changes nothing.
  thread->Terminate();
  // Two Terminate calls, one TerminatedSet.
  EXPECT_EQ(1, thread->fTerminatedSetCalls.load());
}

TEST(TThreadEx, TerminateEndsARunningThreadAndIsRecorded) {
  const std::u16string name = UniqueThreadName("Looping");
  auto thread = TThreadEx::Create<TTestThread>(name, false, RunUntilTerminated);
  ASSERT_TRUE(thread->fEntered.WaitFor(kBoundMs));
  // Not ended yet: a zero wait answers at once, from any thread.
  EXPECT_FALSE(thread->WaitFor(0));
  // The zero wait is also checked from a thread other than the one that owns the object.
  std::thread other([&] { EXPECT_FALSE(thread->WaitFor(0)); });
  other.join();
  thread->Terminate();
  EXPECT_TRUE(thread->WaitFor(kBoundMs));
  const threading::TThreadObjectSnapshot record = RecordOf(name);
  EXPECT_EQ(TThreadExWaitState::wsTerminated, record.ThreadState);
  // An ended loop is recorded as wsTerminated with this text, not as wsFinished.
  EXPECT_EQ(u"You have been Terminated", record.ThreadStateInfo);
  // Destroying the object keeps its registry record and changes only the info text to "Destroyed".
  thread.reset();
  EXPECT_EQ(u"Destroyed", RecordOf(name).ThreadStateInfo);
}

TEST(TThreadEx, PausedThreadWaitsAtItsTerminatedCheck) {
  TEventObject paused("Test.fPaused", false, false);
  TEventObject resumedTwice("Test.fResumed", false, false);
  std::atomic<int> checks{0};
  auto thread = TThreadEx::Create<TTestThread>(UniqueThreadName("Pausing"), false, [&](TTestThread& self) {
    self.Pause();  // takes effect at the next check
    paused.Signal();
    while (!self.Terminated()) {
      if (++checks == 2) resumedTwice.Signal();
    }
  });
  // Pause has been called but not yet reached: it takes effect inside the loop's first Terminated
  // call.
  ASSERT_TRUE(paused.WaitFor(kBoundMs));
  EXPECT_FALSE(thread->Running());
  EXPECT_FALSE(resumedTwice.WaitFor(50));
  // The count is still zero, so the thread is held inside its first Terminated check.
  EXPECT_EQ(0, checks.load());
  // Resume lets the loop run; its second check signals resumedTwice.
  thread->Resume();
  EXPECT_TRUE(resumedTwice.WaitFor(kBoundMs));
  // Pausing again before Terminate checks that Terminate wakes a paused thread.
  thread->Pause();
  thread->Terminate();  // wakes the paused thread, which sees the flag
  EXPECT_TRUE(thread->WaitFor(kBoundMs));
}

TEST(TThreadEx, ExceptionInExecuteEndsTheThreadQuietlyAndIsRecorded) {
  // The recorder is cleared first, so the single entry expected below can only come from this
  // crash.
  exceptionrecorder::Clear();
  // TCrashInstance is expected to raise from Execute: the thread then ends with both Finished and
  // Terminated set, and it records one exception.
  auto thread = std::make_unique<TCrashInstance>(u"VezeRez Forced Crash");
  EXPECT_TRUE(thread->WaitFor(kBoundMs));
  EXPECT_TRUE(thread->Finished());
  EXPECT_TRUE(thread->Terminated());
  // The registry record carries the class name, not the message passed in.
  const threading::TThreadObjectSnapshot record = RecordOf(u"TCrashInstance");
  EXPECT_EQ(TThreadExWaitState::wsFinished, record.ThreadState);
  const auto entries = exceptionrecorder::Snapshot();
  ASSERT_EQ(1u, entries.size());
  // The entry name ends in a varying number, so it is matched by pattern.
  EXPECT_TRUE(std::regex_match(platform::Utf16ToUtf8(entries[0].fName), std::regex("TSubThread\\.Execute Exception \\d+")))
      << platform::Utf16ToUtf8(entries[0].fName);
  EXPECT_EQ(u"Exception: VezeRez Forced Crash", entries[0].fValue);
}

TEST(TThreadEx, DestroyingARunningThreadTerminatesAndWaits) {
  const std::u16string name = UniqueThreadName("Forgotten");
  std::atomic<bool> sawTermination{false};
  auto thread = TThreadEx::Create<TTestThread>(name, false, [&](TTestThread& self) {
    RunUntilTerminated(self);
    sawTermination = true;
  });
  ASSERT_TRUE(thread->fEntered.WaitFor(kBoundMs));
  // reset runs ~TTestThread, whose TerminateAndWait ends the loop and waits, so sawTermination is
  // already true on return.
  thread.reset();
  EXPECT_TRUE(sawTermination.load());
  const threading::TThreadObjectSnapshot record = RecordOf(name);
  EXPECT_EQ(TThreadExWaitState::wsTerminated, record.ThreadState);
  // The state stays wsTerminated from Terminate; destruction changes only the info text.
  EXPECT_EQ(u"Destroyed", record.ThreadStateInfo);
}

// ---------------------------------------------------------------------------
TEST(TThreadExSynchronize, RunsOnTheMainThreadWhileItWaitsAndShowsTheCallerBlocked) {
  // Synchronize from another thread needs the main thread to serve it, so the test must run on
  // that thread.
  ASSERT_NE(0u, platform::MainThreadId());
  ASSERT_EQ(platform::MainThreadId(), platform::CurrentThreadId());
  const std::u16string name = UniqueThreadName("Synchronizer");
  uint32_t ranOn = 0;
  std::u16string callerWhileWaiting;
  auto thread = TThreadEx::Create<TTestThread>(name, false, [&](TTestThread&) {
    // The call is queued for the main thread. The worker blocks until the main thread, waiting in
    // WaitFor below, runs it.
    TThreadEx::Synchronize(
        [&] {
          ranOn = platform::CurrentThreadId();
          const threading::TThreadObjectSnapshot record = RecordOf(name);
          // While the call runs, the caller's record should show it blocked with
          // "Synchronizing...".
          if (record.ThreadBlocked) callerWhileWaiting = record.ThreadBlockedInfo;
        },
        "Probe");
  });
  EXPECT_TRUE(thread->WaitFor(kBoundMs));  // runs the call meanwhile
  EXPECT_EQ(platform::MainThreadId(), ranOn);
  EXPECT_EQ(u"Synchronizing...", callerWhileWaiting);
  const threading::TThreadObjectSnapshot after = RecordOf(name);
  EXPECT_FALSE(after.ThreadBlocked);
  // After the call the record is unblocked and its text becomes "Synchronized".
  EXPECT_EQ(u"Synchronized", after.ThreadBlockedInfo);
}

TEST(TThreadExSynchronize, ExceptionOfTheMethodComesBackToTheCaller) {
  std::string message;
  auto thread = TThreadEx::Create<TTestThread>(UniqueThreadName("SyncRaise"), false, [&](TTestThread&) {
    // The exception thrown on the main thread comes back on the worker as ESynchronizedException,
    // and its message contains the label "Raiser".
    message = MessageOf<ESynchronizedException>(
        [] { TThreadEx::Synchronize([] { throw Exception("boom"); }, "Raiser"); });
  });
  EXPECT_TRUE(thread->WaitFor(kBoundMs));
  EXPECT_EQ("Synchronize (Raiser) raised an exception: boom", message);
}

TEST(TThreadExSynchronize, OnTheMainThreadTheMethodRunsDirectly) {
  bool ran = false;
  // On the main thread nothing is queued; the method runs before Synchronize returns.
  TThreadEx::Synchronize([&] { ran = true; }, "Direct");
  EXPECT_TRUE(ran);
  const std::string message =
      MessageOf<ESynchronizedException>([] { TThreadEx::Synchronize([] { throw Exception("inner"); }); });
  // Without a name the method is named by an address.
  EXPECT_TRUE(std::regex_match(message, std::regex("Synchronize \\(0x[0-9A-F]{8,}\\) raised an exception: inner")))
      << message;
}

// A plain thread (not a TThreadEx) synchronizes too; the main thread serves it
// while it waits for an unrelated thread that the call itself lets finish.
TEST(TThreadExSynchronize, PlainThreadIsServedByTheWaitingMainThread) {
  TEventObject release("Test.fRelease", false, false);
  // The waiter blocks until release is signalled, which only the synchronized call below does.
  auto waiter = TThreadEx::Create<TTestThread>(UniqueThreadName("Waiter"), false,
                                                [&](TTestThread&) { release.WaitFor(); });
  uint32_t ranOn = 0;
  // A std::thread has no TThreadEx record, but it can still queue a Synchronize call.
  std::thread plain([&] {
    TThreadEx::Synchronize([&] {
      ranOn = platform::CurrentThreadId();
      release.Signal();
    });
  });
  // Waiting here serves the plain thread's call; that call releases the waiter, so this wait can
  // return.
  EXPECT_TRUE(waiter->WaitFor(kBoundMs));
  plain.join();
  EXPECT_EQ(platform::MainThreadId(), ranOn);
  // Nothing is left for the host's loop to run, and other threads run nothing.
  EXPECT_FALSE(TThreadEx::CheckSynchronize());
  // Called from a non-main thread, CheckSynchronize reports nothing, even with calls queued.
  std::thread([] { EXPECT_FALSE(TThreadEx::CheckSynchronize()); }).join();
}

}  // namespace
