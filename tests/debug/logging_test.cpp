/*
 * Tests the log client TLogClient and its static front end TLogCollector, mostly by reading what
 * they write to the trace file. A fixture points the trace at a temporary file with trace::Start,
 * runs the log calls and closes the file with trace::Stop. TraceTexts then strips each line's
 * date, time and thread, so the rest can be compared whole. Other tests cover tag numbering,
 * record contents, dropping records that have no log signature and the fatal-error report. A
 * helper program, run with the trace environment variable set, shows whether finalization waits
 * for the client's thread.
 */
#include "debug/logging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "debug/exceptionhandler.h"
#include "debug/trace.h"
#include "fontlib/libraryinit.h"
#include "platform/process.h"
#include "platform/platform.h"
#include "support/helper_program.h"

namespace {

// Reads the file as raw bytes, because the error report is UTF-16 and not line text.
std::string ReadBytes(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text after "<date> <time> <thread> " of every trace line.
std::vector<std::string> TraceTexts(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);) {
    size_t at = 0;
    // Skips three spaces: date, time and thread id. "D T 7 I Info: x" has spaces at 1, 3 and 5, so
    // it leaves "I Info: x". A line with fewer spaces is kept whole.
    for (int field = 0; field < 3 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
    texts.push_back(at == std::string::npos ? line : line.substr(at + 1));
  }
  return texts;
}

// Compares whole texts, not substrings, so an extra prefix or suffix fails the check.
bool Has(const std::vector<std::string>& aTexts, const std::string& aText) {
  for (const std::string& text : aTexts) {
    if (text == aText) return true;
  }
  return false;
}

// Registering the same name again returns its first number. Unregistered numbers print as
// decimals, except fixed tags such as kTagError and 1234.
TEST(TLogClient, RegisteredNamesAreNumberedFrom1000) {
  TLogClient client;
  EXPECT_EQ(1000u, client.LogRegTag("First"));
  EXPECT_EQ(1000u, client.LogRegTag("First"));
  EXPECT_EQ(1001u, client.LogRegTag("Second"));
  EXPECT_EQ("First", client.TagName(1000));
  EXPECT_EQ("Second", client.TagName(1001));
  EXPECT_EQ("Error", client.TagName(TLogClient::kTagError));
  EXPECT_EQ("PlatformObjects", client.TagName(1234));
  EXPECT_EQ("1002", client.TagName(1002));
  EXPECT_EQ("5", client.TagName(5));
}

// The connect step obtains no log signature, so a record that reaches the
// thread is dropped there and nothing is handed to the pipe.
TEST(TLogClient, TheThreadDropsRecordsWithoutALogSignature) {
  TLogClient client;
  // The client's thread already exists once the constructor returns.
  EXPECT_NE(0u, client.ThreadId());
  client.Queue(client.NewRecord(TMessageType::mtInfo, 0, "one"));
  client.Queue(client.NewRecord(TMessageType::mtAlert, 9999, "two"));
  // The queue must empty before the time-out; the counters below then show that both records were
  // dropped and none were sent.
  ASSERT_TRUE(client.WaitForFlush(60000));
  EXPECT_EQ(0u, client.QueuedCount());
  EXPECT_EQ(2u, client.DroppedCount());
  EXPECT_EQ(0u, client.SentCount());
  EXPECT_EQ(0u, client.LogSignature());
}

TEST(TLogClient, ARecordCarriesTheCallersThreadTypeTagAndText) {
  TLogClient client;
  // The UTF-8 bytes arrive in the record as UTF-16, as the expected value shows.
  const TNamedPipeObject record = client.NewRecord(TMessageType::mtWatch, 42, "gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(platform::CurrentThreadId(), record.ThreadID);
  EXPECT_EQ(TMessageType::mtWatch, record.MessageType);
  EXPECT_EQ(42u, record.Tag);
  EXPECT_EQ(u"gr\u00FC\u00DF", record.LogMessage);
  EXPECT_GE(record.Time, 0);
  EXPECT_GT(client.Frequency(), 0);
}

TEST(TLogClient, InactiveDropsWhatIsQueued) {
  TLogClient client;
  EXPECT_TRUE(client.Active());
  client.SetActive(false);
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(0u, client.QueuedCount());
  // A zero wait succeeds at once, because turning the client off emptied the queue.
  EXPECT_TRUE(client.WaitForFlush(0));
}

class TLogCollectorTest : public testing::Test {
 protected:
  void SetUp() override {
    // A unique name per test keeps runs of the suite from writing into each other's file.
    fPath = (std::filesystem::temp_directory_path() / (testsupport::UniqueName("zvf-logtrace") + ".log")).string();
  }
  void TearDown() override {
    // Stopping first lets go of the file before it is removed.
    trace::Stop();
    std::error_code ignored;
    std::filesystem::remove(fPath, ignored);
  }
  std::string fPath;
};

TEST_F(TLogCollectorTest, OperationsWriteUnderTheirTagsInTheTrace) {
  ASSERT_TRUE(trace::Start(fPath));
  // The first registration also writes a "C Info: Tag=<number>:<name>" announcement; a repeat
  // returns the same number without writing it again.
  const uint32_t tag = TLogCollector::RegLogTag("Collector.Test");
  EXPECT_EQ(tag, TLogCollector::RegLogTag("Collector.Test"));
  EXPECT_GE(tag, TLogClient::kFirstRegisteredTag);
  TLogCollector::LogString("plain", tag);
  TLogCollector::LogString("%d and %s", {3, "three"}, tag);
  TLogCollector::LogError("an error");
  TLogCollector::LogWarning("warned %d times", {2});
  TLogCollector::LogCommand("a command", TLogClient::kTagThread);
  TLogCollector::LogAlert("alert %s", {"raised"}, TLogClient::kTagImportant);
  TLogCollector::WatchValue("Queue", int64_t{12});
  TLogCollector::TouchCounter("Opened %d", {1});
  // The trace is stopped before reading, so the file holds every line.
  trace::Stop();

  const std::vector<std::string> texts = TraceTexts(fPath);
  const std::string number = std::to_string(tag);
  EXPECT_TRUE(Has(texts, "C Info: Tag=" + number + ":Collector.Test"));
  EXPECT_TRUE(Has(texts, "I Collector.Test: plain"));
  EXPECT_TRUE(Has(texts, "I Collector.Test: 3 and three"));
  EXPECT_TRUE(Has(texts, "I Error: an error"));
  EXPECT_TRUE(Has(texts, "I Warning: warned 2 times"));
  EXPECT_TRUE(Has(texts, "C Thread: a command"));
  EXPECT_TRUE(Has(texts, "A Important: alert raised"));
  EXPECT_TRUE(Has(texts, "V Watch: Queue = 12"));
  EXPECT_TRUE(Has(texts, "K Counter: Opened 1 +1"));
  // The announcement is written once.
  EXPECT_EQ(1, std::count(texts.begin(), texts.end(), "C Info: Tag=" + number + ":Collector.Test"));
}

TEST_F(TLogCollectorTest, TheThreadStartsOnFirstUse) {
  TLogClient* client = TLogCollector::Instance();
  ASSERT_NE(nullptr, client);
  EXPECT_EQ(client, TLogCollector::Instance());
  EXPECT_NE(0u, client->ThreadId());
  EXPECT_NE(platform::CurrentThreadId(), client->ThreadId());
}

TEST_F(TLogCollectorTest, LogFatalWritesAnErrorReportWithItsText) {
  // The reset is done before and after, so report state does not pass between tests.
  TExceptionHandler::ResetForTests();
  TExceptionHandler::SetBuildTimeForTests(platform::WallClockMs());
  ASSERT_TRUE(trace::Start(fPath));
  TLogCollector::LogFatal("Fatal: %s %d", {"disk on fire", 7});
  trace::Stop();
  const std::string report = TExceptionHandler::LastReportPath();
  TExceptionHandler::SetBuildTimeForTests(0);
  TExceptionHandler::ResetForTests();
  ASSERT_FALSE(report.empty());
  const std::string bytes = ReadBytes(report);
  const std::u16string expected = u"Fatal: disk on fire 7";
  // The report holds UTF-16LE, so the text is searched as its raw bytes, two per code unit, which
  // matches on a little-endian host.
  const std::string expectedBytes(reinterpret_cast<const char*>(expected.data()), expected.size() * 2);  // UTF-16LE
  EXPECT_NE(std::string::npos, bytes.find(expectedBytes));
  EXPECT_TRUE(Has(TraceTexts(fPath), "A Fatal: Fatal: disk on fire 7"));
}

// Finalization ends the client's thread and waits for it; an unload without
// it (here: the helper's exit) neither wakes nor waits for the thread, so
// the destructor's goodbye line is not written then.
TEST_F(TLogCollectorTest, OnlyFinalizationWaitsForTheThread) {
  const std::string helper = testsupport::HelperProgramPath("zvf_logclient_exit");
  for (const bool finalize : {true, false}) {
    SCOPED_TRACE(finalize ? "finalize" : "unload");
    std::error_code ignored;
    // Removing the file first keeps the finalize run's goodbye line from being found again in the
    // unload run.
    std::filesystem::remove(fPath, ignored);
    ASSERT_TRUE(platform::EnvironmentSet(trace::kEnvironmentVariable, fPath));
    const int exitCode = platform::ProcessRun(helper, finalize ? std::vector<std::string>{"finalize"} : std::vector<std::string>{}, 60000);
    // Cleared at once, so later tests and helper runs do not trace.
    ASSERT_TRUE(platform::EnvironmentSet(trace::kEnvironmentVariable, ""));
    ASSERT_EQ(0, exitCode);
    const std::vector<std::string> texts = TraceTexts(fPath);
    EXPECT_TRUE(Has(texts, "I Thread: TLogClient Created"));
    EXPECT_TRUE(Has(texts, "I Info: helper is logging"));
    // The goodbye line must be present exactly when the helper finalized.
    EXPECT_EQ(finalize, Has(texts, "I Thread: TLogClient Gotta go now..."));
  }
}

// The exports pass their texts to the log client under "DLLExports"; the
// proxy queries do so without initializing the library.
TEST_F(TLogCollectorTest, ExportsLogUnderDLLExports) {
  ASSERT_TRUE(trace::Start(fPath));
  // Only the trace lines of these calls matter; their results are not used.
  fontlib::IsProxyRunning();
  fontlib::IsProxyConnected();
  trace::Stop();
  const std::vector<std::string> texts = TraceTexts(fPath);
  EXPECT_TRUE(Has(texts, "I DLLExports: IsProxyRunning"));
  EXPECT_TRUE(Has(texts, "I DLLExports: IsProxyConnected"));
}

}  // namespace
