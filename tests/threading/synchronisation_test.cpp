/*
 * Tests the synchronisation objects: the recursive critical section and the named mutex with their
 * owner checks, auto- and manual-reset events, and the lists that wait on several handles at once.
 * Ownership is per thread, so many checks run on a second thread through OnOtherThread, which
 * joins it before the test goes on. Objects destroyed while held report through the exception
 * recorder, which the tests clear and then search. The named-mutex tests also start a helper
 * process that reports through its exit code what it saw of the mutex.
 */
#include "threading/synchronisation.h"

#include <gtest/gtest.h>

#include "support/raised.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debug/exceptionrecorder.h"
#include "support/helper_program.h"
#include "threading/threadlist.h"
#include "threading/threadmanager.h"

namespace {

using testsupport::MessageOf;

// Runs aBody on another thread and waits for it.
template <class F>
void OnOtherThread(F aBody) {
  std::thread other(aBody);
  // Joining before returning keeps the caller's locals, which the body captures by reference,
  // alive, and puts the body's checks before the caller's next step.
  other.join();
}

bool RecorderHolds(const std::string& aValueFragment) {
  for (const exceptionrecorder::TRecordEntry& entry : exceptionrecorder::Snapshot()) {
    // Matches a fragment anywhere in a record's value, converted to UTF-8, so the class-name
    // prefix of a record need not be spelled out.
    if (platform::Utf16ToUtf8(entry.fValue).find(aValueFragment) != std::string::npos) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
TEST(TCriticalSection, SameThreadAcquiresTwiceAndNeedsTwoReleases) {
  TCriticalSection section("Test.fLock");
  section.Acquire();
  section.Acquire();
  EXPECT_EQ(2, section.LockCount());
  // Both acquisitions count: after one release the caller is still the holder, and only the second
  // release frees the section.
  section.Release();
  EXPECT_TRUE(section.CallerAcquired());
  section.Release();
  EXPECT_FALSE(section.Acquired());
  EXPECT_FALSE(section.CallerAcquired());
}

// Nested acquisitions are counted above the lock underneath: whichever way
// the holder enters again, the section stays closed to others until the
// holder's last release, and is open at once after it.
TEST(TCriticalSection, NestedAcquisitionsKeepOthersOutUntilTheLastRelease) {
  struct TNested {
    const char* name;
    bool (*enterAgain)(TCriticalSection&);
  };
  // Each case re-enters a section first taken with TryAcquire; after three entries and two
  // releases another thread still cannot get in.
  const TNested cases[] = {
      {"Acquire", [](TCriticalSection& s) { s.Acquire(); return true; }},
      {"TryAcquire", [](TCriticalSection& s) { return s.TryAcquire(); }},
  };
  for (const TNested& nested : cases) {
    SCOPED_TRACE(nested.name);
    TCriticalSection section("Test.fNested");
    ASSERT_TRUE(section.TryAcquire());
    ASSERT_TRUE(nested.enterAgain(section));
    ASSERT_TRUE(nested.enterAgain(section));
    EXPECT_EQ(3, section.LockCount());
    section.Release();
    section.Release();
    EXPECT_TRUE(section.CallerAcquired());
    // With one count still held, TryAcquire from another thread must fail rather than block.
    OnOtherThread([&] { EXPECT_FALSE(section.TryAcquire()); });
    section.Release();
    EXPECT_FALSE(section.Acquired());
    // After the last release a fresh thread acquires at once and sees itself as holder, while this
    // thread no longer does.
    OnOtherThread([&] {
      ASSERT_TRUE(section.TryAcquire());
      EXPECT_TRUE(section.CallerAcquired());
      section.Release();
    });
    EXPECT_FALSE(section.CallerAcquired());
  }
}

TEST(TCriticalSection, ReleaseOfAFreeSectionRaisesAndLeavesItFree) {
  TCriticalSection section("Test.fFree");
  // The message names the unlocked case, which differs from the not-owner message of the next
  // test.
  EXPECT_EQ("Release: Thread is trying to release an unlocked section!",
            MessageOf<ECriticalSectionException>([&] { section.Release(); }));
  EXPECT_FALSE(section.Acquired());
  // Still usable: the probe was undone.
  OnOtherThread([&] {
    EXPECT_TRUE(section.TryAcquire());
    section.Release();
  });
}

TEST(TCriticalSection, OtherThreadCanNeitherReleaseNorSeeItselfAsHolder) {
  TCriticalSection section("Test.fHeld");
  section.Acquire();
  OnOtherThread([&] {
    // A stranger's release raises the not-owner message and changes nothing: the count stays 1 and
    // the holder can still release.
    EXPECT_EQ("Release: Thread not owning the section is trying to release it!",
              MessageOf<ECriticalSectionException>([&] { section.Release(); }));
    EXPECT_FALSE(section.CallerAcquired());
    EXPECT_TRUE(section.Acquired());
    EXPECT_FALSE(section.TryAcquire());
  });
  EXPECT_EQ(1, section.LockCount());
  EXPECT_TRUE(section.CallerAcquired());
  section.Release();
}

// Ownership follows the lock: a thread that held it before is a stranger once
// another thread holds it, and the new holder (after a nested acquisition)
// is the holder until its last release.
TEST(TCriticalSection, OwnershipMovesWithTheLock) {
  TCriticalSection section("Test.fMoved");
  section.Acquire();
  section.Release();
  // held tells this thread that the other one holds the section with one count left; done lets the
  // other thread make its last release.
  TEventObject held("Test.held", false, false);
  TEventObject done("Test.done", false, false);
  std::thread other([&] {
    section.Acquire();
    section.Acquire();
    section.Release();
    EXPECT_TRUE(section.CallerAcquired());
    held.Signal();
    done.WaitFor(30000);
    section.Release();
    EXPECT_FALSE(section.CallerAcquired());
  });
  ASSERT_TRUE(held.WaitFor(30000));
  // This thread held the section earlier but is now a stranger, so its release gets the not-owner
  // message.
  EXPECT_FALSE(section.CallerAcquired());
  EXPECT_EQ("Release: Thread not owning the section is trying to release it!",
            MessageOf<ECriticalSectionException>([&] { section.Release(); }));
  EXPECT_EQ(1, section.LockCount());
  done.Signal();
  other.join();
  // After the other thread's last release the section is free, so a release here reports the
  // unlocked case, and a TryAcquire succeeds.
  EXPECT_EQ("Release: Thread is trying to release an unlocked section!",
            MessageOf<ECriticalSectionException>([&] { section.Release(); }));
  EXPECT_TRUE(section.TryAcquire());
  EXPECT_TRUE(section.CallerAcquired());
  section.Release();
}

TEST(TCriticalSection, ExcludesOtherThreads) {
  TCriticalSection section("Test.fCounter");
  int counter = 0;  // guarded by section
  std::vector<std::thread> threads;
  // Four threads of 2000 increments each must reach 8000; a lost update would leave the counter
  // lower.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // lock_guard works because the section offers lock and unlock; each entry holds exactly
        // one count, since no thread nests.
        std::lock_guard<TCriticalSection> guard(section);
        EXPECT_EQ(1, section.LockCount());
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(8000, counter);
  EXPECT_FALSE(section.Acquired());
}

TEST(TCriticalSection, DestroyingAHeldSectionIsRecordedWithItsName) {
  exceptionrecorder::Clear();
  auto section = std::make_unique<TCriticalSection>("Test.fForgotten");
  section->Acquire();
  section->Acquire();
  // CheckReleased raises the message the destructor reports, naming the section.
  EXPECT_EQ("Destroy: Critical section was not released! (Test.fForgotten)",
            MessageOf<ECriticalSectionException>([&] { section->CheckReleased(); }));
  // Destroying the held section raises nothing out of reset; the message goes to the exception
  // recorder, prefixed with the class name.
  section.reset();
  EXPECT_TRUE(RecorderHolds("ECriticalSectionException: Destroy: Critical section was not released! (Test.fForgotten)"));
}

// ---------------------------------------------------------------------------
// A thread registered in the process-wide registry, blocked on a section the
// test holds, shows what it waits for; the manager's report tells when.
class TAcquiringSink : public IThreadStatusSink {
 public:
  // The event is set once a report names this object as blocked with the text "Acquiring", so the
  // test waits on it instead of guessing when the blocker has started waiting.
  explicit TAcquiringSink(int32_t aObjectId) : fObjectId(aObjectId), fHeard(platform::EventCreate(true, false)) {}
  ~TAcquiringSink() { platform::HandleClose(fHeard); }
  void Report(const TThreadStatusReport& aReport) noexcept override {
    if (aReport.ObjectId == fObjectId && aReport.WaitState == TThreadExWaitState::wsBlocked &&
        std::string(aReport.Text) == "Acquiring") {
      platform::EventSet(fHeard);
    }
  }
  platform::Handle Heard() const { return fHeard; }

 private:
  const int32_t fObjectId;
  const platform::Handle fHeard;
};

TEST(TCriticalSection, BlockedThreadShowsInTheRegistryOutput) {
  const std::u16string threadName = platform::Utf8ToUtf16(testsupport::UniqueName("Blocker"));
  TCriticalSection section("TTestOwner.fContended");
  TAcquiringSink sink(section.DebugId());
  section.Acquire();
  // The previous sink is kept so that it can be put back before the registry is read.
  IThreadStatusSink* previous = TThreadManager::SetReportSink(&sink);
  std::thread blocker([&] {
    // Registering with no thread object still puts this thread into the list's output under its
    // unique name.
    threading::TThreadList::Instance().AddThread(nullptr, platform::CurrentThreadId(), threadName);
    section.Acquire();
    section.Release();
  });
  // Bounded by a minute so that a lost report fails the test instead of hanging it.
  ASSERT_EQ(platform::kWaitObject0, platform::WaitOne(sink.Heard(), 60000));
  TThreadManager::SetReportSink(previous);
  std::vector<std::u16string> lines;
  // The output is read while the section is still held, so the blocker still shows as blocked; the
  // last matching line is kept.
  threading::TThreadList::Instance().Output(lines);
  std::string line;
  for (const auto& l : lines) {
    if (l.find(threadName) != std::u16string::npos) line = platform::Utf16ToUtf8(l);
  }
  // Only now is the blocker let through; joining it before the second read ensures it has passed
  // the section.
  section.Release();
  blocker.join();
  EXPECT_NE(std::string::npos, line.find(" - Blocked (since ")) << line;
  // After the last ") : " the line holds the wait text and then the section's name.
  EXPECT_EQ(std::string(") : Acquiring TTestOwner.fContended"), line.substr(line.rfind(") : "))) << line;

  // Once through, the thread is no longer shown blocked.
  lines.clear();
  threading::TThreadList::Instance().Output(lines);
  for (const auto& l : lines) {
    if (l.find(threadName) != std::u16string::npos) {
      EXPECT_EQ(std::u16string::npos, l.find(u"Blocked"));
    }
  }
}

// ---------------------------------------------------------------------------
TEST(TEventObject, ZeroWaitOnUnsignalledEventReturnsFalseAtOnce) {
  TEventObject event("Test.fEvent", false, true);
  EXPECT_FALSE(event.WaitFor(0));
  EXPECT_EQ(platform::kWaitTimeout, event.LastResult());
  EXPECT_FALSE(event.IsSignalled());
}

TEST(TEventObject, AutoResetSignalIsConsumedByOneWait) {
  TEventObject event("Test.fAuto", true, true);
  // Created signalled and auto-reset: the first zero wait takes the signal, and the second finds
  // none.
  EXPECT_TRUE(event.WaitFor(0));
  EXPECT_EQ(platform::kWaitObject0, event.LastResult());
  EXPECT_FALSE(event.WaitFor(0));
  event.Signal();
  // On an auto-reset event IsSignalled consumes the signal too, so asking twice gives true, then
  // false.
  EXPECT_TRUE(event.IsSignalled());
  EXPECT_FALSE(event.IsSignalled());
}

TEST(TEventObject, ManualResetStaysSignalledUntilReset) {
  TEventObject event("Test.fManual", false, false);
  event.Signal();
  EXPECT_TRUE(event.WaitFor(0));
  // A manual-reset event stays signalled across any number of waits.
  EXPECT_TRUE(event.WaitFor(0));
  event.Reset();
  EXPECT_FALSE(event.WaitFor(0));
}

TEST(TEventObject, SignalFromAnotherThreadWakesTheWaiter) {
  TEventObject event("Test.fWake", false, true);
  int payload = 0;
  std::thread signaller([&] {
    payload = 42;
    event.Signal();
  });
  // Bounded: a lost wake-up fails instead of hanging. The payload is read
  // before the join, so only the event orders it after the write.
  const bool woke = event.WaitFor(60000);
  EXPECT_TRUE(woke);
  if (woke) {
    EXPECT_EQ(42, payload);
  }
  signaller.join();
}

// ---------------------------------------------------------------------------
struct THandleListFixture : ::testing::Test {
  std::vector<std::unique_ptr<TEventObject>> events;
  TEventObject* NewEvent(bool aManual = false) {
    // The third argument selects auto-reset, so aManual passes false there. The fixture owns the
    // events, and it outlives each list made in a test body, so the handles stay valid for every
    // list.
    events.push_back(std::make_unique<TEventObject>("Test.fListEvent", false, !aManual));
    return events.back().get();
  }
};

TEST_F(THandleListFixture, HoldsSixtyThreeHandlesAndRefusesTheNext) {
  TObjectHandleList list("Test.fList");
  // 63 adds fill the list; the next add raises and leaves the count at 63.
  for (int i = 0; i < 63; ++i) list.Add(NewEvent()->Handle());
  EXPECT_EQ(63u, list.Count());
  EXPECT_EQ("Add: Cannot handle more than 64 event objects",
            MessageOf<EObjectHandleListException>([&] { list.Add(NewEvent()->Handle()); }));
  EXPECT_EQ(63u, list.Count());
  // The last one can still be waited for.
  events[62]->Signal();
  uint32_t index = 0;
  // The index is the handle's position in the list, here the last one.
  EXPECT_TRUE(list.WaitFor(index, 0));
  EXPECT_EQ(62u, index);
}

TEST_F(THandleListFixture, EmptyListAndBadIndexRaiseTheirClassesErrors) {
  TObjectHandleList handles("Test.fEmpty");
  TEventObjectList eventList("Test.fEmptyEvents");
  EXPECT_EQ("WaitFor: List is empty", MessageOf<EObjectHandleListException>([&] { handles.WaitFor(0); }));
  EXPECT_EQ("WaitFor: List is empty", MessageOf<EObjectHandleListException>([&] { handles.WaitForAll(0); }));
  // Inherited operations raise the event list's own class.
  EXPECT_EQ("WaitFor: List is empty", MessageOf<EEventListException>([&] { eventList.WaitFor(0); }));
  handles.Add(NewEvent()->Handle());
  // An out-of-range index raises with the index quoted, while index 0 returns the handle that was
  // added.
  EXPECT_EQ("GetHandle: List index out of bounds \"1\"",
            MessageOf<EObjectHandleListException>([&] { handles.GetHandle(1); }));
  EXPECT_EQ(events[0]->Handle(), handles.GetHandle(0));
  handles.Clear();
  EXPECT_EQ(0u, handles.Count());
}

TEST_F(THandleListFixture, LowestSignalledIndexWinsAndTimeOutIsFalse) {
  TObjectHandleList list("Test.fAny");
  for (int i = 0; i < 3; ++i) list.Add(NewEvent()->Handle());
  uint32_t index = 0;
  // A timeout returns false and puts kWaitTimeout into the index.
  EXPECT_FALSE(list.WaitFor(index, 0));
  EXPECT_EQ(platform::kWaitTimeout, index);
  events[2]->Signal();
  events[1]->Signal();
  // With both signalled, the lower index 1 wins. The events are auto-reset, so that wait consumes
  // its signal and the next wait reports 2.
  EXPECT_TRUE(list.WaitFor(index, 0));
  EXPECT_EQ(1u, index);
  EXPECT_TRUE(list.WaitFor(index, 0));
  EXPECT_EQ(2u, index);
}

TEST_F(THandleListFixture, WaitForAllNeedsEveryHandle) {
  TObjectHandleList list("Test.fAll");
  // Manual-reset events, so the first signal stays set while the first WaitForAll fails for lack
  // of the second.
  for (int i = 0; i < 2; ++i) list.Add(NewEvent(true)->Handle());
  events[0]->Signal();
  EXPECT_FALSE(list.WaitForAll(0));
  events[1]->Signal();
  EXPECT_TRUE(list.WaitForAll(0));
}

TEST_F(THandleListFixture, EventListAnswersWithTheSignalledEvent) {
  TEventObjectList list("Test.fEvents");
  for (int i = 0; i < 3; ++i) list.Add(NewEvent());
  TEventObject* signalled = nullptr;
  // A timeout leaves the pointer null.
  EXPECT_FALSE(list.WaitFor(signalled, 0));
  EXPECT_EQ(nullptr, signalled);
  std::thread signaller([&] { events[2]->Signal(); });
  // This wait passes no timeout and returns with the event the other thread signalled.
  EXPECT_TRUE(list.WaitFor(signalled));
  EXPECT_EQ(events[2].get(), signalled);
  signaller.join();
}

// ---------------------------------------------------------------------------
std::u16string MutexName(const char* aPrefix) { return platform::Utf8ToUtf16(testsupport::UniqueName(aPrefix)); }

TEST(TNamedMutex, OwnerAcquiresRecursivelyAndOnlyTheOwnerReleases) {
  // A unique name per run keeps test programs on one machine apart; FirstInstance is true because
  // this object created the mutex.
  TNamedMutex mutex(MutexName("zvf-mutex-owner"), u"Test.fMutex");
  EXPECT_TRUE(mutex.FirstInstance());
  mutex.Acquire();
  // TryAcquire by the owner nests as it does for the critical section, so the count becomes 2.
  EXPECT_TRUE(mutex.TryAcquire());
  EXPECT_EQ(2, mutex.LockCount());
  EXPECT_TRUE(mutex.CallerAcquired());
  OnOtherThread([&] {
    EXPECT_FALSE(mutex.CallerAcquired());
    EXPECT_TRUE(mutex.Acquired());
    EXPECT_FALSE(mutex.TryAcquire());
    EXPECT_EQ("Release: Thread not owning the mutex is trying to release it!",
              MessageOf<ENamedMutexException>([&] { mutex.Release(); }));
  });
  mutex.Release();
  mutex.Release();
  EXPECT_FALSE(mutex.Acquired());
  EXPECT_EQ("Release: Thread is trying to release an unlocked mutex!",
            MessageOf<ENamedMutexException>([&] { mutex.Release(); }));
  // The probe of the failed release was handed back: another thread gets it.
  OnOtherThread([&] {
    EXPECT_TRUE(mutex.TryAcquire());
    mutex.Release();
  });
}

TEST(TNamedMutex, SecondObjectOfTheSameNameIsNotTheFirstInstance) {
  const std::u16string name = MutexName("zvf-mutex-twice");
  TNamedMutex first(name);
  // Only the object that made the mutex reports FirstInstance; the second one opened it.
  TNamedMutex second(name);
  EXPECT_TRUE(first.FirstInstance());
  EXPECT_FALSE(second.FirstInstance());
  // One kernel mutex: held through one object, the other sees it taken.
  first.Acquire();
  // TryAcquire through the second object, from another thread, fails while the first object holds
  // the mutex.
  OnOtherThread([&] { EXPECT_FALSE(second.TryAcquire()); });
  first.Release();
}

TEST(TNamedMutex, DestroyingAHeldMutexIsRecordedAndHandsItBack) {
  exceptionrecorder::Clear();
  const std::u16string name = MutexName("zvf-mutex-held");
  TNamedMutex survivor(name);
  {
    TNamedMutex held(name);
    held.Acquire();
    // The message carries the lock count, here 1.
    EXPECT_EQ("Destroy: Mutex was not released! 1", MessageOf<ENamedMutexException>([&] { held.CheckReleased(); }));
  }
  // Leaving the block destroyed held while it was acquired: the message was recorded and the mutex
  // released, so survivor can take it on another thread.
  EXPECT_TRUE(RecorderHolds("Destroy: Mutex was not released! 1"));
  OnOtherThread([&] {
    EXPECT_TRUE(survivor.TryAcquire());
    survivor.Release();
  });
}

// The second process: exit code 100 + 1 (first instance) + 2 (acquired).
int Probe(const std::u16string& aName) {
  // The helper gets the name in UTF-8 as its only argument, and its exit code comes back, with the
  // run bounded by 60000.
  return platform::ProcessRun(testsupport::HelperProgramPath("zvf_named_mutex_probe"), {platform::Utf16ToUtf8(aName)},
                              60000);
}

TEST(TNamedMutex, SecondProcessSeesTheMutexAndItsOwner) {
  const std::u16string name = MutexName("Global\\zvf-mutex-process");
  EXPECT_EQ(100 + 1 + 2, Probe(name));  // nobody has it
  {
    TNamedMutex mutex(name);
    ASSERT_TRUE(mutex.FirstInstance());
    EXPECT_EQ(100 + 2, Probe(name));  // exists, free
    // While this process holds the mutex, the probe finds it existing and cannot acquire it, so
    // neither flag is set.
    mutex.Acquire();
    EXPECT_EQ(100, Probe(name));  // exists, owned by us
    mutex.Release();
    EXPECT_EQ(100 + 2, Probe(name));
  }
  EXPECT_EQ(100 + 1 + 2, Probe(name));  // gone with our last handle
}

}  // namespace
