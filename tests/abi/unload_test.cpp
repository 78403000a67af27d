// A host may leave without FinalizeLibrary: return from main, or unload the
// library first. Neither may hang (the library's threads are never waited for
// at unload or exit), and both are reported as an error; a host that
// finalizes leaves no such report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "debug/exceptionhandler.h"
#include "fontlibapi/version.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/helper_program.h"

namespace {

namespace fs = std::filesystem;

constexpr char kNotFinalized[] = "TUnitInitializer.Destroy : State != finalized";

std::string LibraryPath() {
  const fs::path self = fs::path(platform::CurrentExecutablePath());
  return (self.parent_path().parent_path() / ZVFONTLIB_LIBRARY_FILE).string();
}

std::set<std::string> Reports(const std::string& aFolder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(aFolder, error)) names.insert(entry.path().string());
  return names;
}

// The report's text as ASCII (every other byte of its UTF-16LE).
std::string ReadAscii(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text;
  for (size_t i = 2; i < bytes.size(); i += 2) text += bytes[i];
  return text;
}

struct THostRun {
  int exitCode = 0;
  std::vector<std::string> newReports;  // texts of the reports this run left
};

// Runs the host (at most a minute: a hang shows as kProcessRunTimedOut) with
// its reports going to a folder of its own on Linux; on Windows, the reports
// that appeared and name this run's marker.
THostRun RunHost(const std::string& aMode) {
  const std::string marker = testsupport::UniqueName("unload-" + aMode);
#ifndef _WIN32
  const std::string state = fs::path(platform::CurrentExecutablePath()).parent_path().string() + "/" + marker;
  const char* previous = std::getenv("XDG_STATE_HOME");
  const std::string previousState = previous != nullptr ? previous : "";
  platform::EnvironmentSet("XDG_STATE_HOME", state);
#endif
  const std::string folder = TExceptionHandler::ReportFolder();
  const std::set<std::string> before = Reports(folder);
  THostRun run;
  run.exitCode = platform::ProcessRun(testsupport::HelperProgramPath("zvf_unload_host"), {marker, aMode, LibraryPath()}, 60000);
#ifndef _WIN32
  for (const std::string& name : Reports(state + "/Zevrant/Errors/")) run.newReports.push_back(ReadAscii(name));
  platform::EnvironmentSet("XDG_STATE_HOME", previousState);
  std::error_code error;
  fs::remove_all(state, error);
#else
  for (const std::string& name : Reports(folder)) {
    if (before.count(name) != 0) continue;
    const std::string text = ReadAscii(name);
    if (text.find(marker) != std::string::npos) run.newReports.push_back(text);
  }
#endif
  return run;
}

int NotFinalizedReports(const THostRun& aRun) {
  int count = 0;
  for (const std::string& text : aRun.newReports) count += text.find(kNotFinalized) != std::string::npos ? 1 : 0;
  return count;
}

struct TUnloadCase {
  const char* mode;
  int notFinalizedReports;
};

class UnloadTest : public testing::TestWithParam<TUnloadCase> {};

TEST_P(UnloadTest, TheHostEndsAndUnfinalizedUnloadIsReported) {
  const THostRun run = RunHost(GetParam().mode);
  EXPECT_EQ(0, run.exitCode) << "a hang shows as " << platform::kProcessRunTimedOut;
  EXPECT_EQ(GetParam().notFinalizedReports, NotFinalizedReports(run));
}

INSTANTIATE_TEST_SUITE_P(Hosts, UnloadTest,
                         testing::Values(TUnloadCase{"exit", 1}, TUnloadCase{"free", 1}, TUnloadCase{"finalize", 0}),
                         [](const testing::TestParamInfo<TUnloadCase>& aInfo) { return std::string(aInfo.param.mode); });

}  // namespace
