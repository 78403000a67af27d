// zvfontctl as a script drives it, against zvfmsd: each listing prints one
// JSON document on stdout (parsed back here, texts with quotes and
// backslashes intact), nothing else goes to stdout, and a refusal of the
// service is exit code 1 with one line on stderr.
//
// Linux only: zvfontctl talks to the service "ZVfms" on its real pipe, which
// a child zvfmsd publishes in this process's private runtime directory; under
// wine that name belongs to the Service Control Manager's registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zvfontctl.h"

namespace e2e {
namespace {

TEST_F(ZvfontctlScripts, ListingsAreOneJsonDocument) {
  StartService();
  const json groups = Document({"groups", "list", "--json"});
  ASSERT_FALSE(groups.is_discarded());
  ASSERT_EQ(2u, groups["groups"].size());
  EXPECT_EQ("Text faces", groups["groups"][0]["name"]);
  EXPECT_EQ(1, groups["groups"][1]["parent"]);
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), groups["groups"][1]["fonts"].get<std::vector<uint32_t>>());

  const json summary = Document({"--json", "summary"});
  ASSERT_FALSE(summary.is_discarded());
  EXPECT_EQ(6u, summary["fonts"].get<uint32_t>());
  EXPECT_EQ(3u, summary["active"].get<uint32_t>());

  const json active = Document({"views", "active", "--json", "--verbose"});  // the chatter goes to stderr
  ASSERT_FALSE(active.is_discarded());
  EXPECT_EQ("active", active["view"]);
  EXPECT_EQ(3u, active["fonts"].size());

  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"libraries", "list"}, {"tags", "list"}, {"plugins", "list"}, {"cycle"},
                                             {"registry", "list"}, {"ignored", "list"}, {"status"},
                                             {"settings", "get", "View"}}) {
    std::vector<std::string> args = command;
    args.push_back("--json");
    EXPECT_FALSE(Document(args).is_discarded()) << command[0];
  }
}

TEST_F(ZvfontctlScripts, TextsKeepTheirQuotesAndBackslashes) {
  StartService();
  const std::string name = "Say \"hi\" \\ tab\there";
  const json added = Document({"groups", "add", name, "--json"});
  ASSERT_FALSE(added.is_discarded());
  ASSERT_EQ(3u, added["groups"].size());
  EXPECT_EQ(name, added["groups"][2]["name"]);
}

TEST_F(ZvfontctlScripts, RefusalIsExitOneWithOneLineAndNothingOnStdout) {
  StartService();
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"groups", "move", "1", "2"}, {"groups", "delete", "999"}, {"libraries", "add", "Nope", "/does/not/exist"},
           {"plugins", "install", "999"}, {"tags", "add", "999", "ghost"}}) {
    const TRun run = Ctl(command);
    EXPECT_EQ(1, run.fExitCode) << command[0] << " " << command[1];
    EXPECT_EQ("", run.fOut) << command[0] << " " << command[1];
    EXPECT_EQ(1, std::count(run.fErr.begin(), run.fErr.end(), '\n')) << run.fErr;
  }
  const TRun usage = Ctl({"groups", "add", "X", "99999999999"});
  EXPECT_EQ(2, usage.fExitCode);
  EXPECT_NE(std::string::npos, usage.fErr.find("PARENT_ID")) << usage.fErr;
}

// A connection that does not become ready is a failure: exit code 3 and one
// line that says what happened, whatever the service did.
TEST_F(ZvfontctlScripts, ConnectFailsWhenTheServiceDoesNotServe) {
  const TRun none = Ctl({"connect"});
  EXPECT_EQ(3, none.fExitCode);
  EXPECT_NE(std::string::npos, none.fErr.find("the service is not installed")) << none.fErr;
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"--refuse-handshake", "5"}, {"--status", "stopping"}, {"--status", "fatal"}, {"--drop-after-handshake"}}) {
    StartService(options);
    const TRun run = Ctl({"connect"});
    EXPECT_EQ(3, run.fExitCode) << options[0] << "\n" << run.fErr;
    EXPECT_EQ("", run.fOut) << options[0];
    EXPECT_EQ(1, std::count(run.fErr.begin(), run.fErr.end(), '\n')) << options[0] << "\n" << run.fErr;
  }
  StartService();
  const TRun ok = Ctl({"connect", "--hold-ms", "50"});
  EXPECT_EQ(0, ok.fExitCode) << ok.fErr;
  EXPECT_EQ("", ok.fOut);
  EXPECT_EQ("", ok.fErr);
}

}  // namespace
}  // namespace e2e
