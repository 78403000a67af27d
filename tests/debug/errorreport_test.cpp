/*
 * Tests the report builder on its own, then saving. BuildReportLines turns a fixed TReportContext
 * into lines, which are compared one by one after Masked has replaced times that depend on the
 * local zone. Other tests check which optional lines and sections drop out, the UTF-16LE bytes
 * with BOM and CR LF, how product names are cleaned for file names, and that SaveReport finds a
 * second name when two reports share one millisecond.
 */
#include "debug/errorreport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "support/helper_program.h"

namespace {

using errorreport::TReportContext;

// Times depend on the local zone: shown as <time> / <time.ms>.
std::string Masked(const std::u16string& aLine) {
  // The millisecond form must be replaced first: "2024-01-01 00:00:00:000" also matches kTime on
  // its prefix, which would leave "<time>:000".
  static const std::regex kTimeMs(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3})");
  static const std::regex kTime(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  std::string line = platform::Utf16ToUtf8(aLine);
  line = std::regex_replace(line, kTimeMs, "<time.ms>");
  return std::regex_replace(line, kTime, "<time>");
}

// Each value is picked so that its formatting shows in the expected lines below.
TReportContext FixtureContext() {
  TReportContext c;
  c.fMachineLines = {"- Computer and Operating System -", "Total Memory : 8 GB", ""};
  c.fProductName = "Font Library";
  c.fBitness = 32;
  c.fFileVersion = "1.2.3.4";
  c.fHash = "0123456789abcdef0123456789abcdef";
  c.fHostPath = "C:\\host.exe";
  c.fModulePath = "C:\\zvfontlib.dll";
  c.fArguments = {"/open", "x"};
  c.fBuildTime = 1700000000000;
  c.fStartTime = 1700000000000;
  // fNow is 42999 ms after fStartTime and the report shows "Up Time : 42 seconds": the part below
  // a whole second is dropped.
  c.fNow = 1700000042999;
  // 5 MiB plus 12345 bytes appears as "5MB", so the part below a megabyte is dropped.
  c.fHeapBytes = (uint64_t{5} << 20) + 12345;
  c.fDebugger = true;
  // Appears as "0000000000ABCDEF": 16 upper-case hex digits, zero-padded.
  c.fAddress = 0xABCDEF;
  c.fSource = 6;
  c.fHasThread = true;
  c.fThreadName = u"TWorker";
  // Appears after the thread name as "00001A2B": 8 upper-case hex digits.
  c.fThreadId = 0x1a2b;
  c.fErrorCount = 3;
  c.fMessage = u"Something broke";
  // More than 64 characters, so the block is kept; the next test shows that 64 or fewer leaves it
  // out.
  c.fCallStack = std::string("Call stack:\r\n") + std::string(80, 'x');
  c.fThreadLines = {u"00000001 : Main Thread - Running (since 2024-01-01 00:00:00:000) : "};
  // The entry counted once shows one time, and the entry counted twice shows "(<time> - [2] -
  // <time>)".
  c.fInfo = {{u"once", u"v1", 1700000000000, 1700000000000, 1}, {u"twice", u"v2", 1700000000000, 1700000001000, 2}};
  // The expected lines list these entries last to first: "second" comes before "first".
  c.fDBLocks = {{u"first", 0x10, 1700000000000, 0, false, true}, {u"second", 0x11, 1700000000000, 1700000000500, true, false}};
  // The three tracks cover the states Active/InLock, Marked For Deletion/OutsideLock and Marked
  // For Failed.
  c.fTracks = {{u"op", 0x12, 1700000000000, 1700000000000, false, false, true},
               {u"gone", 0x12, 1700000000000, 1700000000000, true, false, false},
               {u"bad", 0x12, 1700000000000, 1700000000000, true, true, false}};
  return c;
}

TEST(ErrorReport, LinesInOrderWithPaddedLabels) {
  const std::vector<std::string> expected = {
      "- Computer and Operating System -",
      "Total Memory : 8 GB",
      "",
      "- Application -",
      "Name         : Font Library (32-bit)",
      "Version      : 1.2.3.4",
      "Hash         : 0123456789abcdef0123456789abcdef",
      "Path         : C:\\host.exe",
      "Module Path  : C:\\zvfontlib.dll",
      "ParamCount   : 2",
      "Param 1      : /open",
      "Build date   : <time>",
      "State        : -",
      "Start Date   : <time>",
      "Up Time      : 42 seconds",
      "Memory       : 5MB",
      "Debugger     : True",
      "",
      "- Error -",
      "Date         : <time>",
      "Address      : 0000000000ABCDEF",
      "Source       : 6",
      "Thread       : TWorker 00001A2B",
      "Error Count  : 3",
      "",
      "- Message -",
      "Something broke",
      "",
      "Additional Call Stack Information:",
      "Call stack:\r\n" + std::string(80, 'x'),
      "",
      "- Threads -",
      "00000001 : Main Thread - Running (since <time.ms>) : ",
      "",
      "- Info -",
      "once: v1 (<time>)",
      "twice: v2 (<time> - [2] - <time>)",
      "",
      "- DBLock Items -",
      "00000011 : second (<time.ms>) R -  [Marked For Deletion] since <time.ms>",
      "00000010 : first (<time.ms>) W -  [Active]",
      "",
      "- Track Items -",
      "00000012 : op (<time>) [Active] [InLock]",
      "00000012 : gone (<time>) [Marked For Deletion] since <time> [OutsideLock]",
      "00000012 : bad (<time>) [Marked For Failed!!!] since <time> [OutsideLock]",
  };
  std::vector<std::string> actual;
  for (const std::u16string& line : errorreport::BuildReportLines(FixtureContext())) actual.push_back(Masked(line));
  EXPECT_EQ(expected, actual);
}

TEST(ErrorReport, OptionalLinesAndSectionsLeftOut) {
  TReportContext c = FixtureContext();
  c.fProductName.clear();
  c.fFileVersion.clear();
  c.fArguments.clear();
  c.fDebugger = false;
  c.fHasThread = false;
  c.fCallStack = std::string(64, 'x');  // 64 characters or fewer: left out
  c.fDBLocks.clear();
  c.fTracks.clear();
  std::vector<std::string> lines;
  for (const std::u16string& line : errorreport::BuildReportLines(c)) lines.push_back(Masked(line));
  auto has = [&lines](const std::string& aPrefix) {
    for (const std::string& line : lines) {
      if (line.rfind(aPrefix, 0) == 0) return true;
    }
    return false;
  };
  // A cleared name or version is still written, with "-" in its place.
  EXPECT_TRUE(has("Name         : - (32-bit)"));
  EXPECT_TRUE(has("Version      : -"));
  for (const char* absent : {"ParamCount", "Param 1", "Debugger", "Thread       :", "Additional Call Stack",
                             "- DBLock Items -", "- Track Items -"}) {
    EXPECT_FALSE(has(absent)) << absent;
  }
  // The report has no empty line after its last section, so the heading is third from the end,
  // ahead of the two info lines.
  EXPECT_EQ("- Info -", lines[lines.size() - 3]);  // the info lines end the report
}

TEST(ErrorReport, EncodedAsUtf16LittleEndianWithBomAndCrLf) {
  // The BOM FF FE comes first, then 'A' as 41 00 and é as E9 00, then CR LF after each line, the
  // empty one included: 2+4+4+4 = 14 bytes.
  const std::string bytes = errorreport::EncodeReport({u"A\u00e9", u""});
  EXPECT_EQ(std::string("\xFF\xFE" "A\0\xE9\0\r\0\n\0\r\0\n\0", 14), bytes);
}

TEST(ErrorReport, ProductNameForFileNames) {
  const struct {
    const char* product;
    const char* expected;
  } cases[] = {
      {"Font Library", "Font Library"},
      {"  My:Product?  ", "MyProduct"},
      {"a\"b*c/d:e<f>g?h\\i|j", "abcdefghij"},
      {"\"*/:<>?\\|", "file"},
      {"   ", "file"},
      {"", "file"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, errorreport::FileNameProduct(c.product)) << c.product;
  const std::string name = errorreport::ReportFileName("\"*/:<>?\\|", platform::WallClockMs());
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(file \d{8} \d{6} \d{3}\.dat)"))) << name;
}

// A clock that stands still for two readings: the second report of that
// millisecond finds the name taken and waits for the next one.
int64_t gClockReadings = 0;
// The first two readings return the same millisecond, and every later one returns the next.
int64_t StandingClock() { return 1700000000000 + (gClockReadings++ < 2 ? 0 : 1); }

TEST(ErrorReport, TwoReportsInOneMillisecondGetTwoFiles) {
  const std::string folder = platform::CommonAppDataFolder() + testsupport::UniqueName("same-ms") +
                             platform::kPathSeparator;
  ASSERT_TRUE(platform::CreateDirectories(folder));
  gClockReadings = 0;
  const std::string first = errorreport::SaveReport(folder, "P", "one", &StandingClock);
  const std::string second = errorreport::SaveReport(folder, "P", "two", &StandingClock);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_TRUE(platform::FileExists(first));
  EXPECT_TRUE(platform::FileExists(second));
  // One reading per save, plus one more when the second save found the first name taken.
  EXPECT_EQ(3, gClockReadings);
}

}  // namespace
