/*
 * Tests TExceptionHandler through the report files it writes. Each test clears the handler's
 * counts and stored values and sets the build time to now. It then writes through StoreException,
 * WriteErrorReport or the exception recorder, and reads the file back with ReportLines, which also
 * checks the BOM, the UTF-16LE and the closing CR LF. The checks cover the report's sections, the
 * cap on reports, the hundred-day window after the build, a thread shown blocked on a held
 * critical section, DB lock and track items, and values from caught exceptions.
 */
#include "debug/exceptionhandler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "debug/exceptionrecorder.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "support/helper_program.h"
#include "threading/synchronisation.h"
#include "threading/threadlist.h"
#include "threading/threadmanager.h"

namespace {

// 86,400,000 ms.
constexpr int64_t kDayMs = 86400LL * 1000;

// Each test starts with no reports written, no values stored and a library
// built just now.
class ExceptionHandlerTest : public testing::Test {
 protected:
  // A build time of now keeps every report inside the hundred-day window; TearDown sets it back to
  // 0 and clears the handler again for the next test.
  void SetUp() override {
    TExceptionHandler::ResetForTests();
    TExceptionHandler::SetBuildTimeForTests(platform::WallClockMs());
  }
  void TearDown() override {
    TExceptionHandler::SetBuildTimeForTests(0);
    TExceptionHandler::ResetForTests();
  }
};

std::string ReadBytes(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The report's lines (UTF-8), checking the encoding on the way: a BOM, then
// UTF-16LE with every line ended by CR LF.
std::vector<std::string> ReportLines(const std::string& aPath) {
  const std::string bytes = ReadBytes(aPath);
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2));
  EXPECT_EQ(0u, bytes.size() % 2);
  std::u16string text;
  // Bytes go low first: 41 00 gives u'A'. The i + 1 bound keeps a lone trailing byte out; an odd
  // size has already failed the check above.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  // Text after the last CR LF is dropped by the split below, so a missing final CR LF has to be
  // caught here.
  EXPECT_TRUE(text.size() >= 2 && text.substr(text.size() - 2) == u"\r\n");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2) {
    lines.push_back(platform::Utf16ToUtf8(text.substr(start, end - start)));
  }
  return lines;
}

bool HasLine(const std::vector<std::string>& aLines, const std::string& aLine) {
  for (const std::string& line : aLines) {
    if (line == aLine) return true;
  }
  return false;
}

size_t CountPrefix(const std::vector<std::string>& aLines, const std::string& aPrefix) {
  size_t count = 0;
  for (const std::string& line : aLines) count += line.rfind(aPrefix, 0) == 0 ? 1 : 0;
  return count;
}

TEST_F(ExceptionHandlerTest, StoreExceptionWritesTheWholeReport) {
  // The two counted values merge into one line holding the latest value and " - [2] - ", while
  // both StoreInfoAlways values get lines of their own.
  TExceptionHandler::StoreInfo(u"counted", u"first");
  TExceptionHandler::StoreInfo(u"counted", u"second");
  TExceptionHandler::StoreInfoAlways(u"always", u"a");
  TExceptionHandler::StoreInfoAlways(u"always", u"b");
  TExceptionHandler::StoreException("Boom: the message");
  const std::string path = TExceptionHandler::LastReportPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(0u, path.rfind(TExceptionHandler::ReportFolder(), 0)) << path;
  const std::vector<std::string> lines = ReportLines(path);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("- Computer and Operating System -", lines[0]);
  EXPECT_TRUE(HasLine(lines, "- Application -"));
  // The bitness comes from the pointer size: 8 bytes gives "64-bit".
  EXPECT_TRUE(HasLine(lines, "Name         : zvfontlib (" + std::to_string(sizeof(void*) * 8) + "-bit)"));
  EXPECT_EQ(1u, CountPrefix(lines, "Hash         : "));
  for (const std::string& line : lines) {
    if (line.rfind("Hash         : ", 0) == 0) {
      EXPECT_TRUE(std::regex_match(line.substr(15), std::regex("[0-9a-f]{32}"))) << line;
    }
  }
  // StoreException reports as source 1 with a zero address.
  EXPECT_TRUE(HasLine(lines, "Source       : 1"));
  EXPECT_TRUE(HasLine(lines, "Error Count  : 1"));
  EXPECT_TRUE(HasLine(lines, "Address      : 0000000000000000"));
  // The thread line, if present, names the current thread "Main Thread" with its id in 8 hex
  // digits.
  EXPECT_TRUE(HasLine(lines, "Thread       : Main Thread " + SafeFormat("%.8x", platform::CurrentThreadId())) ||
              CountPrefix(lines, "Thread       : ") == 0);
  const auto message = std::find(lines.begin(), lines.end(), "- Message -");
  ASSERT_NE(lines.end(), message);
  EXPECT_EQ("Boom: the message", *(message + 1));
  const auto stack = std::find(lines.begin(), lines.end(), "Additional Call Stack Information:");
  ASSERT_NE(lines.end(), stack);
  // The stack block starts with a heading line of its own, so the line two below "Additional Call
  // Stack Information:" is the first frame, written as module+0xoffset.
  EXPECT_NE(std::string::npos, (stack + 2)->find("+0x")) << *(stack + 2);
  EXPECT_EQ(1u, CountPrefix(lines, "counted: second ("));
  EXPECT_NE(std::string::npos, std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                                 return l.rfind("counted: second (", 0) == 0;
                               })->find(" - [2] - "));
  EXPECT_EQ(2u, CountPrefix(lines, "always: "));
  EXPECT_TRUE(HasLine(lines, "- Threads -"));
  // No lock or track was begun, so both sections are left out.
  EXPECT_FALSE(HasLine(lines, "- DBLock Items -"));
  EXPECT_FALSE(HasLine(lines, "- Track Items -"));
}

// Each allowed write must give a file of its own, the write past kMaxReports returns an empty
// path, and all earlier files stay on disk.
TEST_F(ExceptionHandlerTest, TheEleventhReportWritesNothing) {
  std::set<std::string> paths;
  for (int i = 1; i <= TExceptionHandler::kMaxReports; ++i) {
    const std::string path = TExceptionHandler::WriteErrorReport(TExceptionHandler::kSourceStoreException, "again");
    ASSERT_FALSE(path.empty()) << i;
    paths.insert(path);
  }
  EXPECT_EQ(static_cast<size_t>(TExceptionHandler::kMaxReports), paths.size());
  EXPECT_EQ("", TExceptionHandler::WriteErrorReport(TExceptionHandler::kSourceStoreException, "one too many"));
  EXPECT_EQ(11, TExceptionHandler::ReportCount());
  for (const std::string& path : paths) EXPECT_TRUE(platform::FileExists(path)) << path;
}

// A build 101 days old gets no report and ReportCount stays 0; at 99 days the report is written,
// and kSourceFrozen shows as source 6.
TEST_F(ExceptionHandlerTest, ReportsOnlyInTheFirstHundredDaysAfterTheBuild) {
  TExceptionHandler::SetBuildTimeForTests(platform::WallClockMs() - 101 * kDayMs);
  EXPECT_EQ("", TExceptionHandler::WriteErrorReport(TExceptionHandler::kSourceFrozen, "too late"));
  EXPECT_EQ(0, TExceptionHandler::ReportCount());
  TExceptionHandler::SetBuildTimeForTests(platform::WallClockMs() - 99 * kDayMs);
  const std::string path = TExceptionHandler::WriteErrorReport(TExceptionHandler::kSourceFrozen, "in time");
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(HasLine(ReportLines(path), "Source       : 6"));
}

// A thread registered in the registry, blocked on a section the test holds.
class TBlockedSink : public IThreadStatusSink {
 public:
  explicit TBlockedSink(int32_t aObjectId) : fObjectId(aObjectId), fHeard(platform::EventCreate(true, false)) {}
  ~TBlockedSink() { platform::HandleClose(fHeard); }
  void Report(const TThreadStatusReport& aReport) noexcept override {
    if (aReport.ObjectId == fObjectId && aReport.WaitState == TThreadExWaitState::wsBlocked) platform::EventSet(fHeard);
  }
  platform::Handle Heard() const { return fHeard; }

 private:
  const int32_t fObjectId;
  const platform::Handle fHeard;
};

// The test takes the section before starting the thread, so the thread's Acquire blocks.
// Registering it in TThreadList gives it the name that the Threads section shows. The report is
// written while the section is still held, and released only afterwards; joining before the
// release would never return.
TEST_F(ExceptionHandlerTest, TheThreadsSectionShowsABlockedThreadWithItsObject) {
  const std::string threadName = testsupport::UniqueName("ReportBlocked");
  TCriticalSection section("TReportTest.fHeld");
  TBlockedSink sink(section.DebugId());
  section.Acquire();
  IThreadStatusSink* previous = TThreadManager::SetReportSink(&sink);
  std::thread blocked([&] {
    threading::TThreadList::Instance().AddThread(nullptr, platform::CurrentThreadId(), platform::Utf8ToUtf16(threadName));
    section.Acquire();
    section.Release();
  });
  ASSERT_EQ(platform::kWaitObject0, platform::WaitOne(sink.Heard(), 60000));
  // The previous sink is put back before the report is written.
  TThreadManager::SetReportSink(previous);
  const std::string path = TExceptionHandler::WriteErrorReport(TExceptionHandler::kSourceFrozen, "frozen");
  section.Release();
  blocked.join();
  ASSERT_FALSE(path.empty());
  const std::vector<std::string> lines = ReportLines(path);
  const auto threads = std::find(lines.begin(), lines.end(), "- Threads -");
  ASSERT_NE(lines.end(), threads);
  std::string line;
  // Only the Threads section is searched; it ends at the first empty line.
  for (auto it = threads; it != lines.end() && !it->empty(); ++it) {
    if (it->find(threadName) != std::string::npos) line = *it;
  }
  EXPECT_NE(std::string::npos, line.find(" - Blocked (since ")) << line;
  EXPECT_NE(std::string::npos, line.find("TReportTest.fHeld")) << line;
}

TEST_F(ExceptionHandlerTest, DBLocksAndTrackItemsAppearWhileTheyExist) {
  // Two locks on one name are released one per EndDBLock; a third call finds none left and returns
  // false.
  TExceptionHandler::BeginDBLock(u"fonts.db", true);
  TExceptionHandler::BeginDBLock(u"fonts.db", false);
  EXPECT_TRUE(TExceptionHandler::EndDBLock(u"fonts.db"));
  EXPECT_TRUE(TExceptionHandler::EndDBLock(u"fonts.db"));
  EXPECT_FALSE(TExceptionHandler::EndDBLock(u"fonts.db"));  // both already released
  bool otherThread = true;
  TExceptionHandler::BeginDBLock(u"mine", false);
  // An EndDBLock from another thread returns false and leaves "mine" active, so the report still
  // lists it as [Active].
  std::thread([&] { otherThread = TExceptionHandler::EndDBLock(u"mine"); }).join();
  EXPECT_FALSE(otherThread);
  const uint64_t track = TExceptionHandler::BeginTrack(u"Load");
  TExceptionHandler::TrackAddLockInfo(track, u"fonts.db");
  TExceptionHandler::TrackInLock(track);
  TExceptionHandler::TrackMarkFailed(track);
  const std::string path = TExceptionHandler::WriteErrorReport(TExceptionHandler::kSourceStoreException, "locks");
  ASSERT_FALSE(path.empty());
  const std::vector<std::string> lines = ReportLines(path);
  const std::string self = SafeFormat("%.8x", platform::CurrentThreadId());
  const auto dbLocks = std::find(lines.begin(), lines.end(), "- DBLock Items -");
  ASSERT_NE(lines.end(), dbLocks);
  // Last to first: the active one, then the two released ones.
  EXPECT_EQ(self + " : mine (", (dbLocks + 1)->substr(0, self.size() + 9));
  EXPECT_NE(std::string::npos, (dbLocks + 1)->find(" R -  [Active]"));
  EXPECT_NE(std::string::npos, (dbLocks + 2)->find(" R -  [Marked For Deletion] since "));
  EXPECT_NE(std::string::npos, (dbLocks + 3)->find(" W -  [Marked For Deletion] since "));
  const auto tracks = std::find(lines.begin(), lines.end(), "- Track Items -");
  ASSERT_NE(lines.end(), tracks);
  // TrackAddLockInfo puts the lock name ahead of the track name, joined by " --<> "; the 23
  // characters run from " : " up to " (".
  EXPECT_EQ(self + " : fonts.db --<> Load (", (tracks + 1)->substr(0, self.size() + 23));
  EXPECT_NE(std::string::npos, (tracks + 1)->find(" [Marked For Failed!!!] since "));
  EXPECT_NE(std::string::npos, (tracks + 1)->find(" [InLock]"));
}

TEST_F(ExceptionHandlerTest, CaughtExceptionsAndThreadValuesReachTheReport) {
  // A value stored through the recorder appears as a "name: value (" line, and the caught
  // exception writes a report with a "context: class: message" line.
  exceptionrecorder::StoreInfo("TSubThread.Execute Exception 42", "Exception: failed");
  exceptionrecorder::HandleCaughtException(EAssertionException("it broke"), "TTest.Context");
  const std::string path = TExceptionHandler::LastReportPath();
  ASSERT_FALSE(path.empty());
  const std::vector<std::string> lines = ReportLines(path);
  EXPECT_TRUE(HasLine(lines, "TTest.Context: EAssertionException: it broke"));
  EXPECT_EQ(1u, CountPrefix(lines, "TSubThread.Execute Exception 42: Exception: failed ("));
}

}  // namespace
