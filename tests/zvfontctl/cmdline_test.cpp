// zvfontctl's command line: every usage error is found before the library is
// loaded (so no service is needed here), ends with exit code 2 and names the
// word that is wrong; what parses reaches the commands checked and typed.
#include "cmdline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace zvfontctl {
namespace {

struct TCase {
  std::vector<const char*> fArgs;  // after the program name
  int fExitCode;
  const char* fSays;  // a part of what is printed (stderr for errors, stdout for help)
};

TParseResult Parse(const std::vector<const char*>& aArgs, TCommandLine& aLine) {
  std::vector<const char*> argv{"zvfontctl"};
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), aLine);
}

std::string Joined(const std::vector<const char*>& aArgs) {
  std::string text;
  for (const char* arg : aArgs) text += std::string(text.empty() ? "" : " ") + arg;
  return text;
}

void PrintTo(const TCase& aCase, std::ostream* aOut) { *aOut << "zvfontctl " << Joined(aCase.fArgs); }

class CommandLineRefusal : public testing::TestWithParam<TCase> {};

TEST_P(CommandLineRefusal, EndsWithItsCodeAndNamesTheWord) {
  const TCase& c = GetParam();
  TCommandLine line;
  const TParseResult result = Parse(c.fArgs, line);
  EXPECT_TRUE(result.fDone) << Joined(c.fArgs);
  EXPECT_EQ(c.fExitCode, result.fExitCode) << Joined(c.fArgs);
  EXPECT_EQ(c.fExitCode == kExitOk, result.fToStdout) << Joined(c.fArgs);
  EXPECT_NE(std::string::npos, result.fText.find(c.fSays)) << Joined(c.fArgs) << "\n" << result.fText;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRefusal,
    testing::Values(
        // A value that is missing is refused, not taken as 0 or as the next option.
        TCase{{"connect", "--hold-ms"}, kExitUsage, "--hold-ms"},
        TCase{{"summary", "--font"}, kExitUsage, "--font"},
        TCase{{"--lib"}, kExitUsage, "--lib"},
        TCase{{"connect", "--hold-ms", "5000000"}, kExitUsage, "--hold-ms"},
        TCase{{"connect", "--hold-ms", "soon"}, kExitUsage, "soon"},
        TCase{{"fonts", "watch", "--period-ms", "0"}, kExitUsage, "--period-ms"},
        // Unknown options and extra words are named.
        TCase{{"watch", "--bogus"}, kExitUsage, "--bogus"},
        TCase{{"cycle", "extra"}, kExitUsage, "extra"},
        TCase{{"status", "--hold-ms", "3"}, kExitUsage, "--hold-ms"},
        TCase{{"bogus"}, kExitUsage, "unknown command \"bogus\""},
        TCase{{"--lib", "x.so", "bogus"}, kExitUsage, "unknown command \"bogus\""},
        TCase{{}, kExitUsage, "no command given"},
        // A number that is not one, or too large, names its argument.
        TCase{{"groups", "add", "X", "99999999999"}, kExitUsage, "PARENT_ID"},
        TCase{{"groups", "delete", "seven"}, kExitUsage, "ID"},
        TCase{{"groups", "move", "1"}, kExitUsage, "PARENT_ID"},
        TCase{{"tags", "add", "1"}, kExitUsage, "TAG"},
        TCase{{"tags", "add", "x", "serif"}, kExitUsage, "FONT_ID"},
        TCase{{"views", "list", "256"}, kExitUsage, "SECTION"},
        TCase{{"summary", "1", "Sans"}, kExitUsage, "FONT"},
        TCase{{"summary", "--font", "A", "B"}, kExitUsage, "FONT"},
        TCase{{"settings", "set", "View", "Columns"}, kExitUsage, "SECTION NAME VALUE"},
        TCase{{"libraries", "add", "Name"}, kExitUsage, "PATH"},
        // A command without its action shows that command's usage, not all of them.
        TCase{{"groups"}, kExitUsage, "groups wants list, add, delete or move"},
        TCase{{"views"}, kExitUsage, "views wants active, all, resource-errors, list, named or group"},
        TCase{{"fonts"}, kExitUsage, "fonts wants list, watch, load or unload"},
        // Help and version go to stdout and end with 0; the help lists the exit codes.
        TCase{{"--help"}, kExitOk, "Exit codes:"},
        TCase{{"--version"}, kExitOk, "zvfontctl "},
        TCase{{"groups", "add", "--help"}, kExitOk, "PARENT_ID"}));

TEST(CommandLine, UsageOfOneCommandOnly) {
  TCommandLine line;
  const TParseResult result = Parse({"groups"}, line);
  EXPECT_NE(std::string::npos, result.fText.find("Usage: zvfontctl groups")) << result.fText;
  EXPECT_NE(std::string::npos, result.fText.find("delete")) << result.fText;
  EXPECT_EQ(std::string::npos, result.fText.find("libraries")) << result.fText;
  EXPECT_EQ(std::string::npos, result.fText.find("preview")) << result.fText;
}

TEST(CommandLine, ValuesReachTheCommandTyped) {
  TCommandLine line;
  ASSERT_FALSE(Parse({"groups", "add", "Display", "3", "--json", "--verbose"}, line).fDone);
  EXPECT_EQ("groups", line.fCommand);
  EXPECT_EQ("add", line.fAction);
  EXPECT_EQ("Display", line.fName);
  EXPECT_EQ(3, line.fParentId);
  EXPECT_TRUE(line.fJson);
  EXPECT_TRUE(line.fVerbose);

  TCommandLine summary;
  ASSERT_FALSE(Parse({"summary", "DejaVu Sans"}, summary).fDone);
  EXPECT_TRUE(summary.fFontFile);
  EXPECT_EQ("DejaVu Sans", summary.fName);

  TCommandLine counts;
  ASSERT_FALSE(Parse({"summary", "1", "4294967295"}, counts).fDone);
  EXPECT_FALSE(counts.fFontFile);
  EXPECT_EQ((std::vector<uint32_t>{1, 4294967295u}), counts.fIds);

  TCommandLine file;
  ASSERT_FALSE(Parse({"--lib", "/x/zvfontlib.so", "summary", "--font", "/fonts/a.ttf"}, file).fDone);
  EXPECT_TRUE(file.fFontFile);
  EXPECT_EQ("/fonts/a.ttf", file.fName);
  EXPECT_EQ("/x/zvfontlib.so", file.fLibPath);

  TCommandLine preview;
  ASSERT_FALSE(Parse({"preview", "3", "Hello", "20", "-o", "out.png"}, preview).fDone);
  EXPECT_EQ("3", preview.fName);
  EXPECT_EQ("Hello", preview.fText);
  EXPECT_EQ(20u, preview.fPixelSize);
  EXPECT_EQ("out.png", preview.fOutput);
}

TEST(CommandLine, OnlyServiceCommandsLoadTheLibrary) {
  for (const auto& [args, needs] : std::vector<std::pair<std::vector<const char*>, bool>>{
           {{"sysinfo"}, false}, {{"report"}, false}, {{"fonts", "list"}, false}, {{"status"}, true},
           {{"fonts", "load", "a.ttf"}, true}, {{"groups", "list"}, true}}) {
    TCommandLine line;
    ASSERT_FALSE(Parse(args, line).fDone) << Joined(args);
    EXPECT_EQ(needs, NeedsLibrary(line)) << Joined(args);
  }
}

}  // namespace
}  // namespace zvfontctl
