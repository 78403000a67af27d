// zvfmsd under the service's default name and pipe, and zvfontctl runs
// against it with stdout and stderr apart: the scaffolding of the tests that
// drive zvfontctl as a script does (Linux only: under wine the default name
// belongs to the Service Control Manager's registration).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "standin.h"

namespace e2e {

namespace fsys = std::filesystem;
using nlohmann::json;

struct TRun {
  int fExitCode = -1;
  std::string fOut;
  std::string fErr;
};

inline std::string ReadAll(const fsys::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ZvfontctlScripts : public testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "zvfontctl's service name is the registered one under wine";
#else
    std::string runtime;
    ASSERT_TRUE(platform::EnvironmentGet("ZVFMS_RUNTIME_DIR", runtime)) << "the e2e environment sets it";
    fDir = fsys::path(runtime) / testsupport::UniqueName("ctl");
    fsys::create_directories(fDir);
#endif
  }
  void TearDown() override { StopService(); }

  // zvfmsd under the default service name and pipe (the ones zvfontctl
  // connects to), with aOptions; the seed model (--memory) unless they name
  // a --state.
  void StartService(std::vector<std::string> aOptions = {}) {
    StopService();
    if (std::find(aOptions.begin(), aOptions.end(), "--state") == aOptions.end()) aOptions.push_back("--memory");
    aOptions.push_back("--quiet");
    const platform::ChildStartResult started = platform::ChildStart(BuiltProgramPath("zvfmsd"), aOptions);
    ASSERT_NE(started.child, nullptr) << platform::ErrorText(started.error);
    fService = started.child;
    const uint32_t pid = platform::ChildProcessId(fService);
    ASSERT_TRUE(PollUntil([&] {
      const platform::ServiceStatus status = QueryService(u"ZVfms");
      return status.state == platform::kServiceRunning && status.processId == pid;
    })) << "zvfmsd did not start";
  }
  void StopService() {
    if (fService == nullptr) return;
    platform::ChildRequestStop(fService);
    EXPECT_EQ(0, platform::ChildWait(fService, static_cast<uint32_t>(kHang.count())));
    platform::ChildClose(fService);
    fService = nullptr;
  }

  // Runs zvfontctl with aArgs; its stdout and stderr apart.
  TRun Ctl(const std::vector<std::string>& aArgs) {
    const fsys::path out = fDir / "out", err = fDir / "err";
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" >'" + out.string() + "' 2>'" + err.string() + "'",
                                  BuiltProgramPath("zvfontctl")};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    const platform::ChildStartResult started = platform::ChildStart("/bin/sh", args);
    TRun run;
    if (started.child == nullptr) return run;
    run.fExitCode = platform::ChildWait(started.child, static_cast<uint32_t>(kHang.count()));
    platform::ChildClose(started.child);
    run.fOut = ReadAll(out);
    run.fErr = ReadAll(err);
    return run;
  }

  // The one JSON document of a run that succeeded.
  json Document(const std::vector<std::string>& aArgs) {
    const TRun run = Ctl(aArgs);
    EXPECT_EQ(0, run.fExitCode) << run.fErr;
    return json::parse(run.fOut, nullptr, false);  // a discarded value when it is not one document
  }

  fsys::path fDir;
  platform::ChildProcess* fService = nullptr;
};

}  // namespace e2e
