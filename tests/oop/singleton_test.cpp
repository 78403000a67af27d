/*
 * Tests TSingleton's lifecycle, each test with its own type so no state is shared: one instance
 * under racing first calls, refusal once freed or while freeing, refusal of re-entry from the
 * constructor, and leases that hold off destruction. Two tests park a thread inside Instance or
 * FreeInstance through the static test hooks and pair it with manual-reset events, so the race
 * they check happens in a fixed order. Each test clears its hook before it ends.
 */
#include "oop/patterns/singleton.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/raised.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::MessageOf;

struct TPlain {
  // Counts constructions across all threads; four racing first calls must leave exactly 1.
  static inline std::atomic<int> sCreated{0};
  TPlain() { ++sCreated; }
};

TEST(TSingleton, ConcurrentFirstCallsCreateOneInstance) {
  std::vector<std::thread> threads;
  // Atomic slots, because each thread writes its own entry while the main thread reads them after
  // join; all four must hold the same pointer.
  std::atomic<TPlain*> seen[4] = {};
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = TSingleton<TPlain>::Instance(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(1, TPlain::sCreated.load());
  for (auto& s : seen) EXPECT_EQ(seen[0].load(), s.load());
  // Once freed, the state is final: a later Instance raises instead of rebuilding, and a second
  // FreeInstance raises instead of freeing twice.
  TSingleton<TPlain>::FreeInstance();
  EXPECT_EQ("You are too late, as I'm already gone...", MessageOf([] { TSingleton<TPlain>::Instance(); }));
  EXPECT_EQ("This singleton has already been freed!", MessageOf([] { TSingleton<TPlain>::FreeInstance(); }));
}

struct TReentrant {
  // Asks for the singleton while its own construction is still running, which is the re-entry the
  // next test expects to raise.
  TReentrant() { TSingleton<TReentrant>::Instance(); }
};

TEST(TSingleton, InstanceFromConstructorRaisesAndStaysCreating) {
  EXPECT_EQ("It's me again, so big problem here...", MessageOf([] { TSingleton<TReentrant>::Instance(); }));
  // The failed construction leaves the state at kCreating, so the repeated call below meets the
  // same re-entry error and does not retry construction.
  EXPECT_EQ(TSingletonState::kCreating, TSingleton<TReentrant>::State());
  EXPECT_EQ("It's me again, so big problem here...", MessageOf([] { TSingleton<TReentrant>::Instance(); }));
}

struct TAsksWhileDying {
  static inline std::string sMessage;
  // The destructor runs inside FreeInstance, so MessageOf catches the refusal rather than letting
  // it leave a destructor; the text is kept for the test to read afterwards.
  ~TAsksWhileDying() { sMessage = MessageOf([] { TSingleton<TAsksWhileDying>::Instance(); }); }
};

TEST(TSingleton, InstanceFromDestructorRaises) {
  TSingleton<TAsksWhileDying>::Instance();
  TSingleton<TAsksWhileDying>::FreeInstance();
  EXPECT_EQ("It is not wise to talk to me while I'm moving out of here!", TAsksWhileDying::sMessage);
  EXPECT_EQ(TSingletonState::kFreed, TSingleton<TAsksWhileDying>::State());
}

struct TNeverCreated {};

// Freed is freed: an instance made after FreeInstance would never be freed.
TEST(TSingleton, FreeWithoutInstanceEndsItToo) {
  TSingleton<TNeverCreated>::FreeInstance();
  EXPECT_EQ(TSingletonState::kFreed, TSingleton<TNeverCreated>::State());
  EXPECT_EQ("You are too late, as I'm already gone...", MessageOf([] { TSingleton<TNeverCreated>::Instance(); }));
  EXPECT_FALSE(TSingleton<TNeverCreated>::TryLease());
}

// A caller that read the state before FreeInstance began, and reaches the
// section after it ended, is refused: it does not build a second instance.
struct TCounted {
  static inline std::atomic<int> sCreated{0};
  TCounted() { ++sCreated; }
};
// Both are created manual-reset, so a signal stays set whichever thread waits first.
platform::Handle gChecked = nullptr;
platform::Handle gGo = nullptr;
// Runs inside Instance after its state check: it reports that the check passed, then blocks until
// released, so FreeInstance can finish completely in between.
void HoldAfterStateCheck() {
  platform::EventSet(gChecked);
  platform::WaitOne(gGo, platform::kInfinite);
}

TEST(TSingleton, ACallerThatSawTheStateBeforeFreeInstanceIsRefusedAfterIt) {
  gChecked = platform::EventCreate(true, false);
  gGo = platform::EventCreate(true, false);
  TSingleton<TCounted>::Instance();
  TSingleton<TCounted>::sAfterStateCheckForTests = &HoldAfterStateCheck;
  std::string message;
  std::thread late([&] { message = MessageOf([] { TSingleton<TCounted>::Instance(); }); });
  ASSERT_EQ(platform::kWaitObject0, platform::WaitOne(gChecked, 30000));
  // Cleared before FreeInstance so no further call stops in the hook; the parked thread is already
  // inside it.
  TSingleton<TCounted>::sAfterStateCheckForTests = nullptr;
  TSingleton<TCounted>::FreeInstance();
  platform::EventSet(gGo);
  late.join();
  EXPECT_EQ("You are too late, as I'm already gone...", message);
  // Still one construction: the late caller was refused and built no second instance.
  EXPECT_EQ(1, TCounted::sCreated.load());
  EXPECT_EQ(nullptr, TSingleton<TCounted>::Peek());
  platform::HandleClose(gChecked);
  platform::HandleClose(gGo);
}

// FreeInstance destroys the instance only once every lease is returned, and
// while it waits, new requests are refused.
struct TLeased {
  static inline std::atomic<bool> sDestroyed{false};
  ~TLeased() { sDestroyed = true; }
};
platform::Handle gFreeing = nullptr;
// Used as the freeing hook: it signals once FreeInstance has begun, so the test can probe the
// state while the lease is still out.
void NoteFreeing() { platform::EventSet(gFreeing); }

TEST(TSingleton, FreeInstanceWaitsForLeasesAndRefusesNewOnes) {
  gFreeing = platform::EventCreate(true, false);
  auto lease = TSingleton<TLeased>::Lease();
  ASSERT_TRUE(lease);
  TSingleton<TLeased>::sFreeingForTests = &NoteFreeing;
  std::thread freeing([] { TSingleton<TLeased>::FreeInstance(); });
  ASSERT_EQ(platform::kWaitObject0, platform::WaitOne(gFreeing, 30000));
  // The outstanding lease keeps the instance alive while FreeInstance waits.
  EXPECT_FALSE(TLeased::sDestroyed.load());
  EXPECT_FALSE(TSingleton<TLeased>::TryLease());
  EXPECT_EQ("It is not wise to talk to me while I'm moving out of here!",
            MessageOf([] { TSingleton<TLeased>::Instance(); }));
  lease = {};  // returned: the instance may go
  // join returns only after FreeInstance saw the lease come back and destroyed the instance.
  freeing.join();
  EXPECT_TRUE(TLeased::sDestroyed.load());
  EXPECT_EQ(TSingletonState::kFreed, TSingleton<TLeased>::State());
  TSingleton<TLeased>::sFreeingForTests = nullptr;
  platform::HandleClose(gFreeing);
}

}  // namespace
