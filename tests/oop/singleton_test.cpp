#include "oop/patterns/singleton.h"

#include <gtest/gtest.h>

#include "support/raised.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::MessageOf;

struct TPlain {
  static inline std::atomic<int> sCreated{0};
  TPlain() { ++sCreated; }
};

TEST(TSingleton, ConcurrentFirstCallsCreateOneInstance) {
  std::vector<std::thread> threads;
  std::atomic<TPlain*> seen[4] = {};
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = TSingleton<TPlain>::Instance(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(1, TPlain::sCreated.load());
  for (auto& s : seen) EXPECT_EQ(seen[0].load(), s.load());
  TSingleton<TPlain>::FreeInstance();
  EXPECT_EQ("You are too late, as I'm already gone...", MessageOf([] { TSingleton<TPlain>::Instance(); }));
  EXPECT_EQ("This singleton has already been freed!", MessageOf([] { TSingleton<TPlain>::FreeInstance(); }));
}

struct TReentrant {
  TReentrant() { TSingleton<TReentrant>::Instance(); }
};

TEST(TSingleton, InstanceFromConstructorRaisesAndStaysCreating) {
  EXPECT_EQ("It's me again, so big problem here...", MessageOf([] { TSingleton<TReentrant>::Instance(); }));
  EXPECT_EQ(TSingletonState::kCreating, TSingleton<TReentrant>::State());
  EXPECT_EQ("It's me again, so big problem here...", MessageOf([] { TSingleton<TReentrant>::Instance(); }));
}

struct TAsksWhileDying {
  static inline std::string sMessage;
  ~TAsksWhileDying() { sMessage = MessageOf([] { TSingleton<TAsksWhileDying>::Instance(); }); }
};

TEST(TSingleton, InstanceFromDestructorRaises) {
  TSingleton<TAsksWhileDying>::Instance();
  TSingleton<TAsksWhileDying>::FreeInstance();
  EXPECT_EQ("It is not wise to talk to me while I'm moving out of here!", TAsksWhileDying::sMessage);
  EXPECT_EQ(TSingletonState::kFreed, TSingleton<TAsksWhileDying>::State());
}

struct TNeverCreated {};

TEST(TSingleton, FreeWithoutInstanceLeavesItCreatable) {
  TSingleton<TNeverCreated>::FreeInstance();
  EXPECT_EQ(TSingletonState::kNone, TSingleton<TNeverCreated>::State());
  EXPECT_NE(nullptr, TSingleton<TNeverCreated>::Instance());
}

}  // namespace
