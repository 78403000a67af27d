#include "debug/crashhooks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "debug/exceptionhandler.h"
#include "fontlibapi/version.h"
#include "platform/dynlib.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/helper_program.h"
#include "support/sanitizers.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

// The library is built in the directory above the test programs' one.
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

// Runs the helper with its reports going to a folder of its own (Linux);
// returns the exit code and the text of each report it left. The reports
// (and on Linux their folder) are removed: repeated runs leave nothing behind.
struct TCrashRun {
  int exitCode = 0;
  std::vector<std::string> newReports;  // the reports' texts
};

TCrashRun RunCrashHelper(const std::vector<std::string>& aArgs) {
#ifndef _WIN32
  const std::string state = fs::path(platform::CurrentExecutablePath()).parent_path().string() + "/" +
                            testsupport::UniqueName("crash-state");
  const char* previous = std::getenv("XDG_STATE_HOME");
  const std::string previousState = previous != nullptr ? previous : "";
  platform::EnvironmentSet("XDG_STATE_HOME", state);
#endif
  const std::string folder = TExceptionHandler::ReportFolder();
  const std::set<std::string> before = Reports(folder);
  TCrashRun run;
  run.exitCode = platform::ProcessRun(testsupport::HelperProgramPath("zvf_crash_helper"), aArgs, 120000);
#ifndef _WIN32
  const std::string childFolder = state + "/Zevrant/Errors/";
  for (const std::string& name : Reports(childFolder)) run.newReports.push_back(ReadAscii(name));
  platform::EnvironmentSet("XDG_STATE_HOME", previousState);
  std::error_code ignored;
  fs::remove_all(state, ignored);
#else
  for (const std::string& name : Reports(folder)) {
    if (before.count(name) != 0) continue;
    run.newReports.push_back(ReadAscii(name));
    std::error_code ignored;
    fs::remove(name, ignored);
  }
#endif
  return run;
}

TEST(CrashHooks, InstalledWhileTheLibraryIsLoaded) { EXPECT_TRUE(crashhooks::Installed()); }

TEST(CrashHooks, ACrashLeavesAReportAndReachesTheHostsHandler) {
  const TCrashRun run = RunCrashHelper({"static"});
  EXPECT_EQ(42, run.exitCode);
  ASSERT_EQ(1u, run.newReports.size());
  const std::string& text = run.newReports.front();
  EXPECT_NE(std::string::npos, text.find("Source       : 3")) << text;
  EXPECT_NE(std::string::npos, text.find("Additional Call Stack Information:")) << text;
}

TEST(CrashHooks, TheLoadedLibraryReportsAndPassesTheCrashOn) {
  const TCrashRun run = RunCrashHelper({"loaded", LibraryPath()});
  EXPECT_EQ(42, run.exitCode);
  EXPECT_EQ(1u, run.newReports.size());
}

// A sanitizer gives every thread it knows an alternate signal stack of its
// own; the overflow runs go without, as a plain build does.
class NoSanitizerAltStack {
 public:
  NoSanitizerAltStack() {
    platform::EnvironmentGet("ASAN_OPTIONS", fSaved);
    platform::EnvironmentSet("ASAN_OPTIONS", fSaved + (fSaved.empty() ? "" : ":") + "use_sigaltstack=0");
  }
  ~NoSanitizerAltStack() { platform::EnvironmentSet("ASAN_OPTIONS", fSaved); }

 private:
  std::string fSaved;
};

// ThreadSanitizer's runtime stands between an overflow and our handler: the
// recursion's instrumented stores run the runtime on the thread's last bytes
// of stack. On the host's thread the process then ended without a report now
// and then (1 in 2 clean runs); on a library thread, under load, the runtime
// ran out of stack inside its own allocator, failed its own check, and its
// check handler waited for a lock the same thread held, so the process hung
// and never reached the signal handler (seen with gdb). What a plain host
// gets is what the other builds check.
// The overflowed thread has no stack left to write a report on.
TEST(CrashHooks, AStackOverflowOfALibraryThreadLeavesAReport) {
#ifdef ZVF_UNDER_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer's runtime runs on the overflowed thread's last stack bytes";
#endif
  const NoSanitizerAltStack plain;
  const TCrashRun run = RunCrashHelper({"overflow-thread"});
#ifndef _WIN32
  EXPECT_EQ(42, run.exitCode) << "the host's handler is reached";
#endif
  ASSERT_EQ(1u, run.newReports.size()) << "exit code " << run.exitCode;
  EXPECT_NE(std::string::npos, run.newReports.front().find("Source       : 3")) << run.newReports.front();
}

TEST(CrashHooks, AStackOverflowOfTheHostsThreadLeavesAReport) {
#ifdef ZVF_UNDER_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer's own signal handling stands between the overflow and the report";
#endif
  const NoSanitizerAltStack plain;
  const TCrashRun run = RunCrashHelper({"overflow", LibraryPath()});
#ifndef _WIN32
  EXPECT_EQ(42, run.exitCode) << "the host's handler is reached";
#endif
  ASSERT_EQ(1u, run.newReports.size()) << "exit code " << run.exitCode;
#ifdef _WIN32
  EXPECT_NE(std::string::npos, run.newReports.front().find("Stack overflow at address")) << run.newReports.front();
#endif
}

#ifdef _WIN32
// The frames "[address] module+0xoffset" after the stack's heading.
std::vector<std::string> CrashedStackFrames(const std::string& aReport) {
  std::vector<std::string> frames;
  const std::string heading = "Call stack of the crashed thread:\r\n";
  size_t pos = aReport.find(heading);
  if (pos == std::string::npos) return frames;
  pos += heading.size();
  while (pos < aReport.size() && aReport[pos] == '[') {
    const size_t end = aReport.find("\r\n", pos);
    frames.push_back(aReport.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return frames;
}

// The stack is the crashed thread's, walked from the exception's context:
// the faulting instruction first, then its callers in the host, not the
// frames of the library code that writes the report.
TEST(CrashHooks, TheStackStartsAtTheFaultingInstruction) {
  const TCrashRun run = RunCrashHelper({"loaded", LibraryPath()});
  ASSERT_EQ(1u, run.newReports.size());
  const std::string& text = run.newReports.front();
  const std::vector<std::string> frames = CrashedStackFrames(text);
  ASSERT_GE(frames.size(), 2u) << text;
  EXPECT_NE(std::string::npos, frames[0].find("] zvf_crash_helper.exe+0x")) << text;
  EXPECT_NE(std::string::npos, frames[1].find("] zvf_crash_helper.exe+0x")) << text;
  // The first frame is the exception's address.
  const size_t address = text.find("Address      : ");
  ASSERT_NE(std::string::npos, address);
  std::string hex = text.substr(address + 15, 16);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ("[" + hex + "]", frames[0].substr(0, 18)) << text;
}

// The offset after "module+0x" in a frame line, and the module's name.
bool ParseFrame(const std::string& aFrame, std::string& aModule, uintptr_t& aOffset) {
  const size_t name = aFrame.find("] ");
  const size_t plus = aFrame.rfind("+0x");
  if (name == std::string::npos || plus == std::string::npos || plus < name) return false;
  aModule = aFrame.substr(name + 2, plus - name - 2);
  aOffset = static_cast<uintptr_t>(std::stoull(aFrame.substr(plus + 3), nullptr, 16));
  return true;
}

// Code built with -O2 -fomit-frame-pointer (the frames library): the report
// names the faulting function first, then each caller once, then the host,
// and no function whose return address was merely left on the stack. Each
// offset is placed in the exported function that starts nearest below it.
TEST(CrashHooks, OptimisedCodeWithoutFramePointersIsWalkedCallerByCaller) {
  const std::string framesPath = testsupport::HelperProgramPath("zvf_crash_frames");
  const std::string library = framesPath.substr(0, framesPath.size() - 4) + ".dll";
  std::string error;
  platform::DynLib* frames = platform::DynLibLoad(library, error);
  ASSERT_NE(nullptr, frames) << error;
  HMODULE module = nullptr;
  const char* const names[] = {"ZvfFramesDecoyLeaf", "ZvfFramesDecoy", "ZvfFramesFault", "ZvfFramesMiddle",
                               "ZvfFramesOuter"};
  std::vector<std::pair<uintptr_t, std::string>> starts;  // offset in the module, function
  for (const char* name : names) {
    void* address = platform::DynLibSymbol(frames, name);
    ASSERT_NE(nullptr, address) << name;
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCWSTR>(address), &module));
    starts.emplace_back(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module), name);
  }
  const auto functionAt = [&starts](uintptr_t aOffset) {
    std::pair<uintptr_t, std::string> best{0, "?"};
    for (const auto& start : starts) {
      if (start.first <= aOffset && start.first >= best.first) best = start;
    }
    return best.second;
  };

  const TCrashRun run = RunCrashHelper({"nested", library});
  platform::DynLibFree(frames);
  EXPECT_EQ(42, run.exitCode);
  ASSERT_EQ(1u, run.newReports.size());
  const std::string& text = run.newReports.front();
  const std::vector<std::string> stack = CrashedStackFrames(text);
  ASSERT_GE(stack.size(), 4u) << text;
  const char* const expected[] = {"ZvfFramesFault", "ZvfFramesMiddle", "ZvfFramesOuter"};
  for (size_t i = 0; i < 3; ++i) {
    std::string moduleName;
    uintptr_t offset = 0;
    ASSERT_TRUE(ParseFrame(stack[i], moduleName, offset)) << stack[i];
    EXPECT_EQ("zvf_crash_frames.dll", moduleName) << text;
    EXPECT_EQ(expected[i], functionAt(offset)) << "frame " << i << "\n" << text;
  }
  EXPECT_NE(std::string::npos, stack[3].find("] zvf_crash_helper.exe+0x")) << text;
}
#endif

TEST(CrashHooks, RemovingTheHooksRestoresTheHostsHandler) {
  const TCrashRun run = RunCrashHelper({"removed"});
  EXPECT_EQ(42, run.exitCode);
  EXPECT_TRUE(run.newReports.empty());
}

#ifdef _WIN32
// On Linux the shared library is never unmapped (its unique symbols keep it
// loaded), so its hooks and their code stay together; Windows unloads it.
TEST(CrashHooks, UnloadingTheLibraryRestoresTheHostsHandler) {
  const TCrashRun run = RunCrashHelper({"unloaded", LibraryPath()});
  EXPECT_EQ(42, run.exitCode);
  EXPECT_TRUE(run.newReports.empty());
}
#endif

}  // namespace
