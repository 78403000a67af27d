#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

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
  EXPECT_EQ(platform::kWaitObject0 + 1, platform::WaitAny(e.handles, e.count, 0));
  EXPECT_EQ(platform::kWaitObject0 + 2, platform::WaitAny(e.handles, e.count, 0));
  EXPECT_EQ(platform::kWaitTimeout, platform::WaitAny(e.handles, e.count, 0));
}

TEST(PlatformEvents, ManualResetStaysSignalledUntilReset) {
  Events e(1, true);
  platform::EventSet(e.handles[0]);
  EXPECT_EQ(platform::kWaitObject0, platform::WaitOne(e.handles[0], 0));
  EXPECT_EQ(platform::kWaitObject0, platform::WaitOne(e.handles[0], 0));
  platform::EventReset(e.handles[0]);
  EXPECT_EQ(platform::kWaitTimeout, platform::WaitOne(e.handles[0], 0));
}

TEST(PlatformEvents, WaitWakesWhenAnotherThreadSignals) {
  Events e(2, false);
  std::thread signaller([&] { platform::EventSet(e.handles[1]); });
  EXPECT_EQ(platform::kWaitObject0 + 1, platform::WaitAny(e.handles, e.count, platform::kInfinite));
  signaller.join();
}

TEST(PlatformEvents, WaitAllNeedsEveryObject) {
  Events e(2, true);
  platform::EventSet(e.handles[0]);
  EXPECT_EQ(platform::kWaitTimeout, platform::WaitAll(e.handles, e.count, 10));
  platform::EventSet(e.handles[1]);
  EXPECT_EQ(platform::kWaitObject0, platform::WaitAll(e.handles, e.count, 0));
}

void SetFlag(void* aArg) { *static_cast<int*>(aArg) = 42; }

TEST(PlatformThreads, ThreadHandleIsSignalledWhenBodyEnds) {
  int flag = 0;
  const platform::ThreadStartResult t = platform::ThreadStart(&SetFlag, &flag);
  ASSERT_NE(platform::kNoHandle, t.handle);
  EXPECT_NE(0u, t.id);
  EXPECT_NE(platform::CurrentThreadId(), t.id);
  EXPECT_EQ(platform::kWaitObject0, platform::WaitOne(t.handle, platform::kInfinite));
  EXPECT_EQ(42, flag);
  platform::HandleClose(t.handle);
  EXPECT_EQ(platform::CurrentThreadId(), platform::MainThreadId());
}

TEST(PlatformCriticalSection, RecursiveAndTryEnterFromOtherThread) {
  platform::CriticalSection section;
  section.Enter();
  EXPECT_TRUE(section.TryEnter());
  bool otherGot = true;
  std::thread([&] { otherGot = section.TryEnter(); }).join();
  EXPECT_FALSE(otherGot);
  section.Leave();
  section.Leave();
  std::thread([&] {
    otherGot = section.TryEnter();
    if (otherGot) section.Leave();
  }).join();
  EXPECT_TRUE(otherGot);
}

// The plain lock under TCriticalSection: it keeps other threads out while
// held and lets the next one in once left.
TEST(PlatformExclusiveLock, ExcludesOtherThreadsUntilLeft) {
  platform::ExclusiveLock lock;
  lock.Enter();
  bool otherGot = true;
  std::thread([&] { otherGot = lock.TryEnter(); }).join();
  EXPECT_FALSE(otherGot);
  lock.Leave();
  std::thread([&] {
    otherGot = lock.TryEnter();
    if (otherGot) lock.Leave();
  }).join();
  EXPECT_TRUE(otherGot);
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
  EXPECT_EQ(8000, counter);
}

TEST(PlatformText, Utf16RoundTrip) {
  const std::u16string text = u"A\u00e9\u20ac\U0001F600";
  EXPECT_EQ(text, platform::Utf8ToUtf16(platform::Utf16ToUtf8(text)));
  EXPECT_EQ(u"\uFFFD", platform::Utf8ToUtf16("\xC0"));
  EXPECT_FALSE(platform::ErrorText(platform::kErrorAccessDenied).empty());
}

}  // namespace
