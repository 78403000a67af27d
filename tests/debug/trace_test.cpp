/*
 * Tests the trace writer: the layout and cutting done by FormatLine, the log calls of classes
 * built on TObjectEx and their tag macros, starting and stopping the trace, concurrent writers,
 * the per-process size limit, and switching the trace on from the environment in a helper program.
 * Each fixture test writes into a temporary file of its own. TearDown stops the trace and clears
 * the size limit, so one test cannot leave the next one tracing or limited. AfterHead strips the
 * date, time, thread and kind prefix found by a regular expression, and marks any line that lacks
 * it.
 */
#include "debug/trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"
#include "support/helper_program.h"
#include "utils/exceptions.h"

namespace {

class TTraced : public TObjectEx {
  ZVF_OBJECT("TTraced", Exception)
  ZVF_LOG_TAG("Test.Traced")
 public:
  static void Formatted() { LogInfo("value %d of %s", 7, "seven"); }
  // A single argument is written as text, so the "%" here is not read as a format.
  static void Plain() { LogError(std::string("plain 100% text")); }
  static void Numbered(int aWriter, int aLine) { LogWarning("writer %d line %d", aWriter, aLine); }
};

// No tag of its own: it logs under its base's.
class TUntagged : public TTraced {
  ZVF_OBJECT("TUntagged", Exception)
 public:
  static void Say() { LogNotice("untagged"); }
};

// Without ZVF_LOG_TAG the class logs under "Default".
class TDefaultTagged : public TObjectEx {
  ZVF_OBJECT("TDefaultTagged", Exception)
 public:
  static void Say() { LogCommand("default"); }
};

std::vector<std::string> ReadLines(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

uint64_t FileSize(const std::string& aPath) {
  std::error_code error;
  const auto size = std::filesystem::file_size(aPath, error);
  // A file that cannot be read counts as size 0.
  return error ? 0 : size;
}

// The text after "<date> <time> <thread> <kind> " of a line.
std::string AfterHead(const std::string& aLine) {
  // Date, time with milliseconds, numeric thread id and a one-letter capital kind, each followed
  // by a space.
  static const std::regex kHead(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \d+ [A-Z] )");
  std::smatch match;
  // A line without a head comes back as "<no head> " plus the line, so a failed comparison shows
  // what was written.
  return std::regex_search(aLine, match, kHead) ? aLine.substr(match.length(0)) : std::string("<no head> ") + aLine;
}

bool HasLine(const std::vector<std::string>& aLines, const std::string& aEnd) {
  for (const std::string& line : aLines) {
    // Compares the line's end only, so the head's varying time does not matter.
    if (line.size() >= aEnd.size() && line.compare(line.size() - aEnd.size(), aEnd.size(), aEnd) == 0) return true;
  }
  return false;
}

// Each test traces into a file of its own and leaves the trace off.
class TraceTest : public testing::Test {
 protected:
  void SetUp() override {
    fPath = (std::filesystem::temp_directory_path() / (testsupport::UniqueName("zvf-trace") + ".log")).string();
  }
  void TearDown() override {
    trace::Stop();
    // A limit set by one test must not stay in force for the next.
    trace::SetMaxFileBytesForTests(0);
    std::error_code ignored;
    std::filesystem::remove(fPath, ignored);
  }
  std::string fPath;
};

TEST(TraceFormat, LinesHaveTimeThreadKindTagAndOneLineOfText) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string long4096(4096, 'x');
  // CR and LF each become a space, so "\r\n" turns into two spaces. 4096 bytes fit whole and a
  // 4097th is cut with kCutMark. In the last case 4095 + 2 bytes exceed 4096, so "é" is dropped
  // whole instead of being split.
  const Case cases[] = {
      {"plain", "Tag.Name: plain"},
      {"two\r\nlines\nhere", "Tag.Name: two  lines here"},
      {long4096, "Tag.Name: " + long4096},
      {long4096 + "y", "Tag.Name: " + long4096 + std::string(trace::kCutMark)},
      // A two-byte character across the limit is left out whole.
      {std::string(4095, 'x') + "\xC3\xA9", "Tag.Name: " + std::string(4095, 'x') + std::string(trace::kCutMark)},
  };
  for (const Case& c : cases) {
    // The regex checks the head built from thread 42 and kind tkInfo ("I").
    const std::string line = trace::FormatLine(platform::WallClockMs(), 42, trace::TTraceKind::tkInfo, "Tag.Name", c.text);
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 42 I Tag\.Name: )")));
    EXPECT_EQ(c.expected, AfterHead(line)) << c.text.substr(0, 40);
  }
}

TEST_F(TraceTest, OnTheLogCallsOfAClassWriteUnderItsTag) {
  ASSERT_TRUE(trace::Start(fPath));
  EXPECT_TRUE(trace::Enabled());
  EXPECT_EQ(fPath, trace::Path());
  TTraced::Formatted();
  TTraced::Plain();
  TUntagged::Say();
  TDefaultTagged::Say();
  trace::Stop();
  EXPECT_FALSE(trace::Enabled());

  const std::vector<std::string> lines = ReadLines(fPath);
  // One start line plus one line for each of the four calls.
  ASSERT_EQ(5u, lines.size());
  // rfind at position 0 tests the prefix only, since the process id may be followed by more text.
  EXPECT_EQ(0u, AfterHead(lines[0]).rfind("Trace: Trace started by process " + std::to_string(platform::CurrentProcessId()), 0))
      << lines[0];
  const std::string thread = " " + std::to_string(platform::CurrentThreadId()) + " ";
  EXPECT_NE(std::string::npos, lines[1].find(thread + "I Test.Traced: value 7 of seven")) << lines[1];
  // One argument is a text, not a format.
  EXPECT_NE(std::string::npos, lines[2].find(thread + "E Test.Traced: plain 100% text")) << lines[2];
  EXPECT_NE(std::string::npos, lines[3].find(thread + "N Test.Traced: untagged")) << lines[3];
  EXPECT_NE(std::string::npos, lines[4].find(thread + "C Default: default")) << lines[4];
}

TEST_F(TraceTest, OffNothingIsWritten) {
  ASSERT_TRUE(trace::Start(fPath));
  trace::Stop();
  const uint64_t size = FileSize(fPath);
  // The size is taken after Stop, so any later write would have to grow the file.
  ASSERT_GT(size, 0u);  // the start line
  TTraced::Formatted();
  TTraced::Plain();
  EXPECT_EQ(size, FileSize(fPath));
  EXPECT_EQ("", trace::Path());
}

TEST_F(TraceTest, AFileThatCannotBeOpenedLeavesTheTraceOff) {
  // The folder is looked for under a file that does not exist, so opening must fail.
  EXPECT_FALSE(trace::Start((std::filesystem::path(fPath) / "no-such-folder" / "trace.log").string()));
  EXPECT_FALSE(trace::Enabled());
  TTraced::Formatted();  // goes nowhere, raises nothing
}

TEST_F(TraceTest, ConcurrentWritersLeaveWholeLines) {
  ASSERT_TRUE(trace::Start(fPath));
  constexpr int kWriters = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w] {
      for (int i = 0; i < kLines; ++i) TTraced::Numbered(w, i);
    });
  }
  for (std::thread& writer : writers) writer.join();
  trace::Stop();

  const std::vector<std::string> lines = ReadLines(fPath);
  // 4 × 200 lines plus the start line.
  ASSERT_EQ(static_cast<size_t>(kWriters * kLines + 1), lines.size());
  // Writers interleave, but each writer's own lines must count up 0, 1, 2 … without gaps.
  std::vector<int> next(kWriters, 0);  // each writer's lines arrive whole and in its order
  const std::regex kLine(R"(^Test\.Traced: writer (\d) line (\d+)$)");
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch match;
    const std::string text = AfterHead(lines[i]);
    ASSERT_TRUE(std::regex_match(text, match, kLine)) << lines[i];
    // Writer numbers are 0 to 3, one digit, as the pattern expects.
    const int writer = std::stoi(match[1]);
    EXPECT_EQ(next[writer]++, std::stoi(match[2]));
  }
}

TEST_F(TraceTest, TheLimitEndsTheTraceWithALastLine) {
  // 100 lines exceed 2000 bytes, so the trace ends itself partway through the loop.
  trace::SetMaxFileBytesForTests(2000);
  ASSERT_TRUE(trace::Start(fPath));
  for (int i = 0; i < 100; ++i) TTraced::Numbered(0, i);
  EXPECT_FALSE(trace::Enabled());
  TTraced::Numbered(1, 1);
  trace::Stop();

  const std::vector<std::string> lines = ReadLines(fPath);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("trace ends: this process has written its limit of 2000 bytes", lines.back());
  uint64_t before = 0;
  // Adds up every line before the closing one, counting one byte for each newline; those bytes
  // must stay within the limit.
  for (size_t i = 0; i + 1 < lines.size(); ++i) before += lines[i].size() + 1;
  EXPECT_LE(before, 2000u);
  // Once the trace has ended, later calls write nothing.
  EXPECT_FALSE(HasLine(lines, "writer 1 line 1"));
}

// The variable is read when the library (here: the helper program) loads.
TEST_F(TraceTest, TheEnvironmentSwitchesItOnAtLoad) {
  const std::string helper = testsupport::HelperProgramPath("zvf_trace_helper");
  ASSERT_TRUE(platform::EnvironmentSet(trace::kEnvironmentVariable, fPath));
  const int on = platform::ProcessRun(helper, {}, 60000);
  ASSERT_TRUE(platform::EnvironmentSet(trace::kEnvironmentVariable, ""));
  ASSERT_EQ(0, on);
  const std::vector<std::string> lines = ReadLines(fPath);
  // The start line and the helper's single log line.
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(0u, AfterHead(lines[0]).rfind("Trace: Trace started by process ", 0)) << lines[0];
  EXPECT_EQ("Helper.Traced: hello from the helper", AfterHead(lines[1]));

  std::error_code ignored;
  std::filesystem::remove(fPath, ignored);
  // With the variable empty, the trace stays off and the removed file is not created again.
  ASSERT_EQ(0, platform::ProcessRun(helper, {}, 60000));  // the variable is empty now
  EXPECT_FALSE(std::filesystem::exists(fPath));
}

}  // namespace
