/*
 * Checks the platform layer's event waits, threads, locks and text conversion. Events owns a set
 * of event handles for one test and closes them when it goes out of scope. OtherThreadEnters
 * probes a lock from a fresh thread, because a lock held by the calling thread may let that same
 * thread in again. The tests cover wait results by index and by reset mode, thread handles that
 * signal when the body ends, recursive and plain locks, and UTF-8/UTF-16 round trips.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

// aCount must be at most 8, the size of handles; every event starts unset.
struct Events {
  explicit Events(int aCount, bool aManual) {
    for (int i = 0; i < aCount; ++i) handles[i] = platform::EventCreate(aManual, false);
    count = static_cast<uint32_t>(aCount);
  }
  ~Events() {
    for (uint32_t i = 0; i < count; ++i) platform::HandleClose(handles[i]);
  }
  platform::Handle handles[8] = {};
  uint32_t count = 0;
};

TEST(PlatformEvents, LowestSignalledIndexWinsAndAutoResetIsConsumed) {
  Events e(3, false);
  platform::EventSet(e.handles[2]);
  platform::EventSet(e.handles[1]);
  // Indices 1 and 2 are both set and the lowest wins; being auto-reset, that wait consumes index
  // 1, so the next wait returns 2 and the third times out.
  EXPECT_EQ(platform::kWaitObject0 + 1, platform::WaitAny(e.handles, e.count, 0));
  EXPECT_EQ(platform::kWaitObject0 + 2, platform::WaitAny(e.handles, e.count, 0));
  EXPECT_EQ(platform::kWaitTimeout, platform::WaitAny(e.handles, e.count, 0));
}

TEST(PlatformEvents, ManualResetStaysSignalledUntilReset) {
  Events e(1, true);
  platform::EventSet(e.handles[0]);
  // A manual-reset event satisfies any number of waits until EventReset clears it.
  EXPECT_EQ(platform::kWaitObject0, platform::WaitOne(e.handles[0], 0));
  EXPECT_EQ(platform::kWaitObject0, platform::WaitOne(e.handles[0], 0));
  platform::EventReset(e.handles[0]);
  EXPECT_EQ(platform::kWaitTimeout, platform::WaitOne(e.handles[0], 0));
}

TEST(PlatformEvents, WaitWakesWhenAnotherThreadSignals) {
  Events e(2, false);
  std::thread signaller([&] { platform::EventSet(e.handles[1]); });
  // The signaller may run before or after this wait begins; either way the auto-reset event stays
  // set until consumed, so the wait returns index 1.
  EXPECT_EQ(platform::kWaitObject0 + 1, platform::WaitAny(e.handles, e.count, platform::kInfinite));
  signaller.join();
}

TEST(PlatformEvents, WaitAllNeedsEveryObject) {
  Events e(2, true);
  platform::EventSet(e.handles[0]);
  // With only one of two set, WaitAll times out after 10 ms; success reports kWaitObject0, not an
  // index.
  EXPECT_EQ(platform::kWaitTimeout, platform::WaitAll(e.handles, e.count, 10));
  platform::EventSet(e.handles[1]);
  EXPECT_EQ(platform::kWaitObject0, platform::WaitAll(e.handles, e.count, 0));
}

void SetFlag(void* aArg) { *static_cast<int*>(aArg) = 42; }

TEST(PlatformThreads, ThreadHandleIsSignalledWhenBodyEnds) {
  int flag = 0;
  // flag is written on the new thread; it is read only after the handle wait shows the body has
  // ended.
  const platform::ThreadStartResult t = platform::ThreadStart(&SetFlag, &flag);
  ASSERT_NE(platform::kNoHandle, t.handle);
  EXPECT_NE(0u, t.id);
  EXPECT_NE(platform::CurrentThreadId(), t.id);
  EXPECT_EQ(platform::kWaitObject0, platform::WaitOne(t.handle, platform::kInfinite));
  EXPECT_EQ(42, flag);
  platform::HandleClose(t.handle);
  // The test body runs on the thread the platform records as the main thread.
  EXPECT_EQ(platform::CurrentThreadId(), platform::MainThreadId());
}

// Whether another thread can enter aLock now (it leaves it again at once).
template <class TLock>
bool OtherThreadEnters(TLock& aLock) {
  bool entered = false;
  std::thread([&] {
    // Leaving again at once leaves the lock as the caller had it.
    entered = aLock.TryEnter();
    if (entered) aLock.Leave();
  }).join();
  return entered;
}

TEST(PlatformCriticalSection, RecursiveAndTryEnterFromOtherThread) {
  platform::CriticalSection section;
  section.Enter();
  // The same thread enters twice, so two Leave calls are needed before another thread can get in.
  EXPECT_TRUE(section.TryEnter());
  EXPECT_FALSE(OtherThreadEnters(section));
  section.Leave();
  section.Leave();
  EXPECT_TRUE(OtherThreadEnters(section));
}

// The plain lock under TCriticalSection: it keeps other threads out while
// held and lets the next one in once left.
TEST(PlatformExclusiveLock, ExcludesOtherThreadsUntilLeft) {
  platform::ExclusiveLock lock;
  lock.Enter();
  EXPECT_FALSE(OtherThreadEnters(lock));
  lock.Leave();
  EXPECT_TRUE(OtherThreadEnters(lock));
  int counter = 0;  // guarded by lock
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        lock.Enter();
        ++counter;
        lock.Leave();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads times 2000 increments gives 8000; letting two threads in at once could lose
  // increments.
  EXPECT_EQ(8000, counter);
}

TEST(PlatformText, Utf16RoundTrip) {
  // Covers one-, two- and three-byte UTF-8 sequences and a character that needs a UTF-16 surrogate
  // pair.
  const std::u16string text = u"A\u00e9\u20ac\U0001F600";
  EXPECT_EQ(text, platform::Utf8ToUtf16(platform::Utf16ToUtf8(text)));
  // An invalid UTF-8 byte comes back as U+FFFD rather than being dropped.
  EXPECT_EQ(u"\uFFFD", platform::Utf8ToUtf16("\xC0"));
  EXPECT_FALSE(platform::ErrorText(platform::kErrorAccessDenied).empty());
}

}  // namespace
