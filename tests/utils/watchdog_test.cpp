#include "utils/watchdog.h"

#include <gtest/gtest.h>

#include <memory>

#include "debug/exceptionrecorder.h"
#include "support/helper_program.h"

namespace {

// The watchdog records into the process-wide recorder: each test starts from
// an empty one and leaves no watchdog armed.
class TWatchDogTest : public testing::Test {
 protected:
  void SetUp() override {
    TWatchDog::FreeInstance();
    exceptionrecorder::Clear();
  }
  void TearDown() override { TWatchDog::FreeInstance(); }
};

TEST_F(TWatchDogTest, ASecondWatchItChangesNothing) {
  TWatchDog::WatchIt(false, 3600);
  TWatchDogInstance* first = TWatchDog::Peek();
  ASSERT_NE(nullptr, first);
  // Were this one armed, the process would end within a second.
  TWatchDog::WatchIt(true, 1);
  EXPECT_EQ(first, TWatchDog::Peek());
  EXPECT_FALSE(first->SelfDestruct());
  EXPECT_EQ(3600, first->TimeOut());
  EXPECT_EQ(u"TWatchDogInstance", first->Name());
  TWatchDog::FreeInstance();
  EXPECT_EQ(nullptr, TWatchDog::Peek());
  EXPECT_TRUE(exceptionrecorder::Snapshot().empty());
}

TEST_F(TWatchDogTest, DestroyedBeforeItsTimeOutRecordsNothing) {
  auto dog = std::make_unique<TWatchDogInstance>(false, 3600);
  dog.reset();
  EXPECT_TRUE(exceptionrecorder::Snapshot().empty());
}

TEST_F(TWatchDogTest, AnExpiredWatchDogOnlyRecordsTheTimeOut) {
  auto dog = std::make_unique<TWatchDogInstance>(false, 1);
  // The thread ends right after recording (bounded: a fault fails, not hangs).
  ASSERT_TRUE(dog->WaitFor(60000));
  dog.reset();
  const auto entries = exceptionrecorder::Snapshot();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(exceptionrecorder::TRecordKind::rkStoredException, entries[0].fKind);
  EXPECT_EQ(u"WatchDog Timeout", entries[0].fValue);
}

TEST(TWatchDog, SelfDestructionEndsTheProcessWithExitCode1) {
  EXPECT_EQ(1, platform::ProcessRun(testsupport::HelperProgramPath("zvf_watchdog_child"), {}, 120000));
}

}  // namespace
