#include "threading/synchronisation.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "debug/exceptionrecorder.h"

namespace {

template <class E = Exception, class F>
std::string MessageOf(F aCall) {
  try {
    aCall();
  } catch (const E& e) {
    return e.Message();
  }
  return "no exception";
}

TEST(TCriticalSection, SameThreadAcquiresTwiceAndNeedsTwoReleases) {
  TCriticalSection section("Test.fLock");
  section.Acquire();
  section.Acquire();
  EXPECT_EQ(2, section.LockCount());
  section.Release();
  EXPECT_TRUE(section.CallerAcquired());
  section.Release();
  EXPECT_FALSE(section.Acquired());
  EXPECT_FALSE(section.CallerAcquired());
  EXPECT_EQ("Release: Thread is trying to release an unlocked section!",
            MessageOf<ECriticalSectionException>([&] { section.Release(); }));
  EXPECT_FALSE(section.Acquired());
}

}  // namespace
