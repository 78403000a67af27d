/*
 * Checks object ids and status reports: TThreadExManagerInstance hands out ids,
 * TThreadManager::RegisterObject shares its counter with synchronisation objects, and
 * TCriticalSection and TEventObject send reports to a sink. TSinkFixture installs a
 * TCollectingSink in SetUp and puts back the previous sink in TearDown. The sink keeps only
 * reports made on the test thread, so reports from other threads never touch its unsynchronized
 * vector. TextsOf turns one object's wait-state reports into strings such as "Blocked Acquiring
 * -1", so the sequence of waits can be compared in one expectation.
 */
#include "threading/threadmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "threading/synchronisation.h"

namespace {

TEST(TThreadExManagerInstance, ObjectIdsCountFromOneInCallOrderAcrossThreads) {
  TThreadExManagerInstance manager;
  // Ids start at 1.
  EXPECT_EQ(1, manager.NextObjectId());
  EXPECT_EQ(2, manager.NextObjectId());
  std::vector<std::vector<int32_t>> seen(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      // Four threads take 500 ids each, 2000 in all, after the two taken above.
      for (int i = 0; i < 500; ++i) seen[t].push_back(manager.NextObjectId());
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<int32_t> all;
  for (const auto& ids : seen) {
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));  // in call order on each thread
    all.insert(all.end(), ids.begin(), ids.end());
  }
  std::sort(all.begin(), all.end());
  // After sorting, ids 3 to 2002 must appear exactly once each, with no gaps and no duplicates.
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(static_cast<int32_t>(i) + 3, all[i]);  // none lost, none twice
  // 2 ids on this thread plus 2000 from the workers make 2002.
  EXPECT_EQ(2002, manager.LastObjectId());
}

TEST(TThreadManager, RegisterObjectHandsOutIncreasingIds) {
  const int32_t first = TThreadManager::RegisterObject(nullptr, u"a");
  EXPECT_EQ(first + 1, TThreadManager::RegisterObject(nullptr, u"b"));
  TCriticalSection section("Test.fIds");
  // Constructing a section takes the next id from the same counter. This holds only if no other
  // thread registers an object in between.
  EXPECT_EQ(first + 2, section.DebugId());
}

// Collects the reports of one object (and thread registrations by name).
class TCollectingSink : public IThreadStatusSink {
 public:
  void Report(const TThreadStatusReport& aReport) noexcept override {
    // Both checks are needed: a report is kept only if it was made on the current thread and that
    // thread created the sink.
    if (aReport.ThreadId == platform::CurrentThreadId() && aReport.ThreadId == fThreadId) fReports.push_back(aReport);
  }
  // Captured when the fixture is built, on the test thread.
  uint32_t fThreadId = platform::CurrentThreadId();
  std::vector<TThreadStatusReport> fReports;  // only the test thread appends
};

struct TSinkFixture : ::testing::Test {
  TCollectingSink sink;
  IThreadStatusSink* previous = nullptr;
  // The previous sink is kept so TearDown can restore it.
  void SetUp() override { previous = TThreadManager::SetReportSink(&sink); }
  void TearDown() override { TThreadManager::SetReportSink(previous); }
  std::vector<std::string> TextsOf(int32_t aObjectId) {
    std::vector<std::string> texts;
    for (const auto& r : sink.fReports) {
      if (r.Kind == TThreadStatusReportKind::srkWaitState && r.ObjectId == aObjectId) {
        // For example: state "Blocked", text "Acquiring", count -1, active, gives "Blocked
        // Acquiring -1".
        texts.push_back(std::string(WaitStateDisplayName(r.WaitState)) + " " + r.Text + " " +
                        std::to_string(r.RefCount) + (r.Active ? "" : " inactive"));
      }
    }
    return texts;
  }
};

TEST_F(TSinkFixture, CriticalSectionReportsEveryWait) {
  TCriticalSection section("Test.fReported");
  section.Acquire();
  section.Release();
  ASSERT_TRUE(section.TryAcquire());
  section.Release();
  // Even an uncontended Acquire reports Blocked first. TryAcquire skips the Acquiring step, and
  // each Release reports 0 and inactive.
  EXPECT_EQ((std::vector<std::string>{"Blocked Acquiring -1", "Running Acquired 1", "Running Released 0 inactive",
                                      "Running Acquired 1", "Running Released 0 inactive"}),
            TextsOf(section.DebugId()));
  const auto registration = std::find_if(sink.fReports.begin(), sink.fReports.end(), [&](const TThreadStatusReport& r) {
    return r.Kind == TThreadStatusReportKind::srkObjectRegistration && r.ObjectId == section.DebugId();
  });
  ASSERT_NE(sink.fReports.end(), registration);
  // The registration report carries the section's name and its address.
  EXPECT_STREQ("Test.fReported", registration->Text);
  EXPECT_EQ(&section, registration->Object);
}

TEST_F(TSinkFixture, EventReportsWaitsAndSignals) {
  TEventObject event("Test.fReportedEvent", false, true);
  event.Signal();
  // A zero wait on the already signalled event still reports both Waiting and No more waiting.
  event.WaitFor(0);
  EXPECT_EQ((std::vector<std::string>{"Running Signalling... 0", "Blocked Waiting... -1", "Running No more waiting 0"}),
            TextsOf(event.DebugId()));
}

TEST(TThreadStatusReport, TextsAreCutAtACharacterBoundary) {
  const struct {
    std::string text;
    size_t keptBytes;
  } cases[] = {
      {"short", 5},
      {std::string(255, 'a'), 255},
      {std::string(300, 'a'), 255},
      {std::string(254, 'a') + "\xC3\xA9", 254},  // a two-byte character would end past 255
      {std::string(253, 'a') + "\xC3\xA9", 255},
  };
  for (const auto& c : cases) {
    // One extra byte holds the terminating nul that std::string(field) reads up to.
    char field[TThreadStatusReport::kMaxText + 1];
    CopyReportText(field, std::string_view(c.text));
    EXPECT_EQ(c.text.substr(0, c.keptBytes), std::string(field));
  }
}

}  // namespace
