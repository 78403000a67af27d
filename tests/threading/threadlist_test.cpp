/*
 * Checks TThreadList, the registry of per-thread records: how Output formats a line, how
 * wait-state reports reach the calling thread's record, when a thread may be registered again, how
 * subject names are cut, and that readers see consistent blocked state while a writer updates.
 * Most tests build their own TThreadList, so records from other tests never appear.
 * SetThreadWaitState has no id argument and updates the newest record of the calling thread, so
 * tests register a worker thread to get a record of their own. The last test reads the
 * process-wide Instance.
 */
#include "threading/threadlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

using threading::TThreadList;

// Output produces UTF-16 lines; they are converted to UTF-8 so std::regex can match them.
std::vector<std::string> OutputOf(const TThreadList& aList) {
  std::vector<std::u16string> lines;
  aList.Output(lines);
  std::vector<std::string> result;
  for (const auto& line : lines) result.push_back(platform::Utf16ToUtf8(line));
  return result;
}

// Matches a timestamp whose milliseconds follow a colon, for example "2020-01-02 03:04:05:678".
const char kTime[] = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d\d\d)";

TEST(TThreadList, OutputLineShowsIdNameStateAndInfo) {
  TThreadList list;
  // The id is printed as eight uppercase hex digits: 0x1A2B becomes "00001A2B".
  list.AddThread(nullptr, 0x1A2B, u"Worker");
  list.SetThreadState(0x1A2B, TThreadExWaitState::wsRunning, u"Running");
  const std::vector<std::string> lines = OutputOf(list);
  ASSERT_EQ(1u, lines.size());
  // The line has the form "id : name - state (since time) : info".
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string("00001A2B : Worker - Running \\(since ") + kTime +
                                                     "\\) : Running")))
      << lines[0];
}

TEST(TThreadList, DisplayNamesOfEveryState) {
  const struct {
    TThreadExWaitState state;
    const char* name;
  } cases[] = {
      {TThreadExWaitState::wsInitializing, "Initializing"}, {TThreadExWaitState::wsTerminating, "Terminating"},
      {TThreadExWaitState::wsTerminated, "Terminated"},     {TThreadExWaitState::wsBlocked, "Blocked"},
      {TThreadExWaitState::wsRunning, "Running"},           {TThreadExWaitState::wsSleeping, "Sleeping"},
      {TThreadExWaitState::wsFinished, "Finished"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.name, WaitStateDisplayName(c.state));
}

// Each thread writes only its own record's blocked part; Output shows it only
// while the flag is set.
TEST(TThreadList, BlockedPartOnlyWhileBlocked) {
  TThreadList list;
  // The test thread registers id 7 but never reports on it, so its line has no Blocked part.
  list.AddThread(nullptr, 7, u"Idle");
  std::thread worker([&] {
    list.AddThread(nullptr, platform::CurrentThreadId(), u"Waiter");
    // This updates the worker's own record through its current id; 12345 is the object id the
    // report is about.
    list.SetThreadWaitState(true, "Acquiring", 12345, u"TFoo.fLock");
  });
  worker.join();
  const std::vector<std::string> lines = OutputOf(list);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(std::string::npos, lines[0].find("Blocked")) << lines[0];
  // The record's own info is empty, hence ":  - Blocked". The blocked text joins the verb and the
  // object name with a space.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string("[0-9A-F]{8} : Waiter - Initializing \\(since ") +
                                                     kTime + "\\) :  - Blocked \\(since " + kTime +
                                                     "\\) : Acquiring TFoo.fLock")))
      << lines[1];
}

TEST(TThreadList, ReportsGoToTheCallersNewestRecordOnceItIsRegistered) {
  TThreadList list;
  std::thread worker([&] {
    const uint32_t id = platform::CurrentThreadId();
    // Not registered yet: nothing to update, and nothing is added.
    list.SetThreadWaitState(true, u"Early");
    EXPECT_EQ(nullptr, list.GetCurrentThreadObject());
    list.AddThread(nullptr, id, u"First");
    list.SetThreadWaitState(true, "Waiting...", 1, u"A");
    // A newer record of the same id takes the reports from now on.
    list.AddThread(nullptr, id, u"Second");
    list.SetThreadWaitState(true, "Waiting...", 2, u"B");
    list.SetThreadState(id, TThreadExWaitState::wsFinished, u"Finished");
    ASSERT_NE(nullptr, list.GetCurrentThreadObject());
    EXPECT_EQ(u"Second", list.GetCurrentThreadObject()->ThreadName());
  });
  worker.join();
  const std::vector<threading::TThreadObjectSnapshot> records = list.Snapshot();
  ASSERT_EQ(2u, records.size());
  // The first record keeps the last report made before the second registration, and its state.
  EXPECT_EQ(u"Waiting... A", records[0].ThreadBlockedInfo);
  EXPECT_EQ(TThreadExWaitState::wsInitializing, records[0].ThreadState);
  EXPECT_EQ(u"Waiting... B", records[1].ThreadBlockedInfo);
  EXPECT_EQ(TThreadExWaitState::wsFinished, records[1].ThreadState);
  // Unknown ids are ignored.
  list.SetThreadState(0xFFFFFFF0u, TThreadExWaitState::wsRunning, u"nobody");
  EXPECT_EQ(2u, list.Count());
}

TEST(TThreadList, SamePlatformThreadIsAddedAgainOnlyAfterItTerminated) {
  TThreadList list;
  int threadObject = 0;
  list.AddThread(&threadObject, 10, u"T");
  // The same object and id while the record is not terminated: the second add is ignored.
  list.AddThread(&threadObject, 10, u"T");
  EXPECT_EQ(1u, list.Count());
  list.SetThreadState(10, TThreadExWaitState::wsTerminated, u"Destroyed");
  // Once the earlier record is terminated, the same object and id are registered as a new record.
  list.AddThread(&threadObject, 10, u"T");
  EXPECT_EQ(2u, list.Count());
}

TEST(TThreadList, ObjectTextsFollowTheObjectAndLongNamesAreCut) {
  TThreadList list;
  list.AddThread(nullptr, platform::CurrentThreadId(), u"Self");
  list.SetThreadWaitState(true, "Acquiring", 501, u"First");
  // A report about a newer object replaces the text of the earlier one.
  list.SetThreadWaitState(true, "Acquiring", 502, u"Second");
  EXPECT_EQ(u"Acquiring Second", list.Snapshot()[0].ThreadBlockedInfo);
  // A release report for the earlier object still replaces the text and clears the blocked flag.
  list.SetThreadWaitState(false, "Released", 501, u"First");
  EXPECT_EQ(u"Released First", list.Snapshot()[0].ThreadBlockedInfo);
  EXPECT_FALSE(list.Snapshot()[0].ThreadBlocked);
  // Without an object the text is the verb alone.
  list.SetThreadWaitState(true, "Synchronizing...");
  EXPECT_EQ(u"Synchronizing...", list.Snapshot()[0].ThreadBlockedInfo);
  const std::u16string longName(400, u'x');
  list.SetThreadWaitState(true, "Waiting...", 503, longName);
  // The 400-character name is cut to kMaxSubjectLength characters after "Waiting... ".
  EXPECT_EQ(u"Waiting... " + longName.substr(0, threading::TThreadObject::kMaxSubjectLength),
            list.Snapshot()[0].ThreadBlockedInfo);
}

// A reader never sees a blocked flag with the text of an unblocked report (or
// an object's name with another report's text), however the writer's updates
// interleave with it; three objects in turn make the writer rewrite names.
TEST(TThreadList, ReaderSeesConsistentBlockedStateWhileWriterRuns) {
  TThreadList list;
  std::atomic<bool> done{false};
  // The reader starts only after this event: before registration, Snapshot()[0] would not exist.
  const platform::Handle registered = platform::EventCreate(true, false);
  std::thread writer([&] {
    list.AddThread(nullptr, platform::CurrentThreadId(), u"Writer");
    platform::EventSet(registered);
    // A relaxed load is enough for a stop flag; join orders everything that comes after it.
    for (uint32_t i = 0; !done.load(std::memory_order_relaxed); ++i) {
      switch (i % 3) {
        case 0: list.SetThreadWaitState(true, "Acquiring", 1, u"Alpha.fLock"); break;
        case 1: list.SetThreadWaitState(false, "Released", 2, u"Beta.fOtherLock"); break;
        default: list.SetThreadWaitState(true, "Acquiring", 3, u"Gamma.fThirdLock"); break;
      }
    }
  });
  platform::WaitOne(registered, platform::kInfinite);
  // A reader that keeps losing to the writer may leave the name out, never
  // mix it up.
  const std::u16string blockedTexts[] = {u"Acquiring Alpha.fLock", u"Acquiring Gamma.fThirdLock", u"Acquiring"};
  // The empty text is the record's state before the writer's first report.
  const std::u16string freeTexts[] = {u"Released Beta.fOtherLock", u"Released", u""};
  for (int i = 0; i < 3000; ++i) {
    // The writer's record is the only one in this list.
    const threading::TThreadObjectSnapshot record = list.Snapshot()[0];
    const auto& allowed = record.ThreadBlocked ? blockedTexts : freeTexts;
    ASSERT_NE(std::end(allowed), std::find(std::begin(allowed), std::end(allowed), record.ThreadBlockedInfo))
        << platform::Utf16ToUtf8(record.ThreadBlockedInfo) << (record.ThreadBlocked ? " (blocked)" : "");
  }
  done = true;
  writer.join();
  platform::HandleClose(registered);
}

TEST(TThreadList, ProcessWideRegistryKnowsTheLoadingThread) {
  bool found = false;
  for (const auto& record : TThreadList::Instance().Snapshot()) {
    // The loading thread is recorded under kMainThreadName without a thread object.
    if (record.ThreadName == TThreadList::kMainThreadName) {
      found = true;
      EXPECT_EQ(nullptr, record.Thread);
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
