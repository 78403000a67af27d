// zvfmsd on a state directory, driven by zvfontctl (Linux builds, which keep
// the model in SQLite): what a client made is there after the service
// restarts, every group a client saw answered is there after the service was
// killed with SIGKILL in the middle of a stream of changes, and a state it
// cannot use ends zvfmsd with its own exit code and a line on stderr, the
// database left as it was.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zvfontctl.h"

namespace e2e {
namespace {

class KeptState : public ZvfontctlScripts {
 protected:
  void SetUp() override {
    ZvfontctlScripts::SetUp();
    fState = (fDir / "state").string();
  }
  void StartKept() { StartService({"--state", fState}); }
  std::vector<std::string> GroupNames() {
    std::vector<std::string> names;
    const json groups = Document({"groups", "list", "--json"});
    if (groups.is_discarded()) return names;
    for (const json& group : groups["groups"]) names.push_back(group["name"].get<std::string>());
    return names;
  }
  std::string fState;
};

TEST_F(KeptState, WhatAClientMadeOutlivesARestart) {
  StartKept();
  ASSERT_EQ(0, Ctl({"groups", "add", "Kept group", "1"}).fExitCode);
  ASSERT_EQ(0, Ctl({"tags", "add", "3", "kept-tag"}).fExitCode);
  ASSERT_EQ(0, Ctl({"settings", "set", "View", "Columns", "9"}).fExitCode);
  // Tags and settings travel as messages, which nobody answers: the service
  // has them once another client sees them.
  ASSERT_TRUE(PollUntil([&] { return Ctl({"tags", "list"}).fOut.find("kept-tag") != std::string::npos; }));
  ASSERT_TRUE(PollUntil([&] { return Ctl({"settings", "get", "View", "Columns"}).fOut.find('9') != std::string::npos; }));
  StopService();
  StartKept();
  const std::vector<std::string> names = GroupNames();
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "Kept group"));
  EXPECT_NE(std::string::npos, Ctl({"tags", "list"}).fOut.find("kept-tag"));
  EXPECT_NE(std::string::npos, Ctl({"settings", "get", "View", "Columns"}).fOut.find('9'));
  StopService();
  // --memory on the same machine starts from the seed.
  StartService();
  const std::vector<std::string> seed = GroupNames();
  EXPECT_EQ(seed.end(), std::find(seed.begin(), seed.end(), "Kept group"));
}

#ifndef _WIN32
// Rounds of SIGKILL: ZVF_KILL_ROUNDS (default 3; `make soak` runs dozens).
int KillRounds() {
  const char* rounds = std::getenv("ZVF_KILL_ROUNDS");
  const int value = rounds != nullptr ? std::atoi(rounds) : 0;
  return value > 0 ? value : 3;
}

std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> lines;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(KeptState, AnsweredGroupsOutliveAKill) {
  const fsys::path answered = fDir / "answered";
  std::set<std::string> tried;
  const int rounds = KillRounds();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    StartKept();
    // A host adding groups one after another; a name is written down once
    // zvfontctl has had its answer (exit 0), and the loop ends with the
    // first change that finds no service.
    const std::string prefix = "r" + std::to_string(round) + "-";
    const std::string loop = "i=0; while \"$0\" groups add \"" + prefix + "$i\" >/dev/null 2>&1; do echo \"" + prefix +
                             "$i\" >>'" + answered.string() + "'; i=$((i+1)); done";
    const platform::ChildStartResult host = platform::ChildStart("/bin/sh", {"-c", loop, BuiltProgramPath("zvfontctl")});
    ASSERT_NE(nullptr, host.child);
    // Killed after a different number of answers each round.
    const size_t before = Lines(ReadAll(answered)).size() + 2 + static_cast<size_t>(round % 4);
    ASSERT_TRUE(PollUntil([&] { return Lines(ReadAll(answered)).size() >= before; })) << "the host got no answers";
    ASSERT_EQ(0, kill(static_cast<pid_t>(platform::ChildProcessId(fService)), SIGKILL));
    EXPECT_EQ(128 + SIGKILL, platform::ChildWait(fService, static_cast<uint32_t>(kHang.count())));
    platform::ChildClose(fService);
    fService = nullptr;
    platform::ServiceStateFileRemove(u"ZVfms");  // a killed service leaves its description
    EXPECT_NE(platform::kProcessRunTimedOut, platform::ChildWait(host.child, static_cast<uint32_t>(kHang.count())));
    platform::ChildClose(host.child);
    // What the host sent this round: every answered name and the one after.
    size_t sent = 1;
    for (const std::string& name : Lines(ReadAll(answered))) sent += name.rfind(prefix, 0) == 0 ? 1 : 0;
    for (size_t i = 0; i < sent; ++i) tried.insert(prefix + std::to_string(i));
  }
  StartKept();
  const std::vector<std::string> names = GroupNames();
  const std::set<std::string> present(names.begin(), names.end());
  EXPECT_EQ(present.size(), names.size()) << "a group is listed twice";
  for (const std::string& name : Lines(ReadAll(answered))) {
    EXPECT_EQ(1u, present.count(name)) << "answered but lost: " << name;
  }
  // Nothing else but the seed's groups and whole names the host sent (the
  // one in flight at the kill may or may not be there).
  for (const std::string& name : names) {
    const bool seed = name == "Text faces" || name == "Serif";
    EXPECT_TRUE(seed || tried.count(name) == 1) << "a group nobody made: \"" << name << "\"";
  }
}

// zvfmsd on a state it cannot use, as a user runs it: its exit code, one
// line on stderr naming the file, and the file left as it was.
TEST_F(KeptState, UnusableStateEndsZvfmsdAndIsLeftAlone) {
  // A database this build made, to be damaged, made newer or made read-only.
  auto madeByZvfmsd = [&](const fsys::path& aDir) {
    StartService({"--state", aDir.string()});
    StopService();
    return aDir / "model.db";
  };
  struct Case {
    const char* name;
    int exitCode;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"damaged", 4, "is damaged or not zvfmsd's"},
      {"newer", 5, "newer than this zvfmsd's"},
      {"read-only directory", 6, "not writable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Below the system's temporary directory: a read-only run as another user
    // must reach it.
    const fsys::path dir = fsys::temp_directory_path() / testsupport::UniqueName("zvf-state");
    const fsys::path file = madeByZvfmsd(dir);
    std::vector<std::string> program{BuiltProgramPath("zvfmsd")};
    if (c.exitCode == 4) {
      std::string bytes = ReadAll(file);
      for (size_t at = 0; at < 100 && at < bytes.size(); ++at) bytes[at] = '#';  // the header
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    } else if (c.exitCode == 5) {
      std::string bytes = ReadAll(file);
      ASSERT_GT(bytes.size(), 64u);
      bytes[60] = '\x7f';  // the header's user version (big-endian at 60): far newer
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    } else {
      fsys::permissions(dir, fsys::perms::owner_read | fsys::perms::owner_exec | fsys::perms::group_read |
                                 fsys::perms::group_exec | fsys::perms::others_read | fsys::perms::others_exec,
                        fsys::perm_options::replace);
      // root writes anywhere: the run is another user's then.
      if (geteuid() == 0) program.insert(program.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    const auto stamp = fsys::last_write_time(file) - std::chrono::hours(1);
    fsys::last_write_time(file, stamp);
    const std::string bytes = ReadAll(file);

    const fsys::path err = fDir / "zvfmsd.err";
    std::vector<std::string> args{"-c", "exec \"$@\" 2>'" + err.string() + "'", "sh"};
    args.insert(args.end(), program.begin(), program.end());
    args.insert(args.end(), {"--state", dir.string(), "--pipe", "unused-pipe", "--service", "unused-service", "--quiet"});
    const platform::ChildStartResult run = platform::ChildStart("/bin/sh", args);
    ASSERT_NE(nullptr, run.child);
    EXPECT_EQ(c.exitCode, platform::ChildWait(run.child, static_cast<uint32_t>(kHang.count())));
    platform::ChildClose(run.child);
    const std::vector<std::string> said = Lines(ReadAll(err));
    ASSERT_EQ(1u, said.size()) << ReadAll(err);
    EXPECT_NE(std::string::npos, said[0].find(c.says)) << said[0];
    EXPECT_NE(std::string::npos, said[0].find(dir.string())) << said[0];
    EXPECT_TRUE(bytes == ReadAll(file)) << "the file's bytes changed";
    EXPECT_TRUE(stamp == fsys::last_write_time(file)) << "the file was written";
    std::error_code ignored;
    fsys::permissions(dir, fsys::perms::owner_all, fsys::perm_options::add, ignored);
    fsys::remove_all(dir, ignored);
  }
}
#endif

}  // namespace
}  // namespace e2e
