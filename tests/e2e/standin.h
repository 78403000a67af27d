// The stand-in service (zvfmsd) for the end-to-end tests, and the names the
// in-process library is pointed at.
//
// One service name per test process: the library's service controller is made
// for it when the library initializes (once per process), so the environment
// sets the names before any test touches the library. Each start of zvfmsd
// serves a fresh pipe name, and the library is pointed at it.
//
// Linux: zvfmsd runs as a child process in a private runtime directory
// (ZVFMS_RUNTIME_DIR of this process, which the child inherits) and publishes
// its state there. Windows (wine): zvfmsd is registered as a real service of
// the Service Control Manager; a start with other options changes the
// service's command line and starts it again.
//
// zvfmsd's state arrives with no event to wait on: Start and Stop poll the
// service's state, every 5 ms and for at most kHang.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fontlib/client.h"
#include "fontlib/libraryinit.h"
#include "host.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/service.h"
#include "support/helper_program.h"

namespace e2e {

inline std::u16string U16(const std::string& aText) { return platform::Utf8ToUtf16(aText); }

// A program built beside the test programs' directory (build/<preset>/NAME).
inline std::string BuiltProgramPath(const std::string& aName) {
  const std::string self = platform::CurrentExecutablePath();
  const size_t slash = self.find_last_of("/\\");
  const std::string testsDir = slash == std::string::npos ? std::string() : self.substr(0, slash);
  const size_t parent = testsDir.find_last_of("/\\");
  const std::string buildDir = parent == std::string::npos ? std::string() : testsDir.substr(0, parent + 1);
  const bool exe = self.size() > 4 && (self.compare(self.size() - 4, 4, ".exe") == 0 ||
                                       self.compare(self.size() - 4, 4, ".EXE") == 0);
  return buildDir + aName + (exe ? ".exe" : "");
}

// The service's state and process as its manager reports them (state 0:
// not installed or unreadable).
inline platform::ServiceStatus QueryService(const std::u16string& aName) {
  platform::ServiceStatus status;
  const platform::ServiceOpenResult manager = platform::ServiceManagerOpen();
  if (manager.handle == nullptr) return status;
  const platform::ServiceOpenResult service =
      platform::ServiceOpen(manager.handle, aName, platform::kServiceQueryStatusAccess);
  if (service.handle != nullptr && !platform::ServiceQueryStatus(service.handle, status)) status = {};
  platform::ServiceHandleClose(service.handle);
  platform::ServiceHandleClose(manager.handle);
  return status;
}

// Polls aDone every 5 ms until it holds or kHang has passed.
template <class F>
bool PollUntil(F aDone) {
  const uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(kHang.count());
  for (;;) {
    if (aDone()) return true;
    if (platform::TickCount64() >= deadline) return aDone();
    platform::SleepMs(5);
  }
}

class StandIn {
 public:
  static StandIn& Instance() {
    static StandIn sInstance;
    return sInstance;
  }

  // Before the library initializes: the names, the runtime directory (Linux)
  // or the registration (Windows).
  void SetUp() {
    fServiceName = U16(testsupport::UniqueName("zvfmsd-e2e"));
#ifndef _WIN32
    namespace fs = std::filesystem;
    fRuntimeDir = (fs::temp_directory_path() / testsupport::UniqueName("zvfms-e2e")).string();
    fs::create_directories(fRuntimeDir);
    fs::permissions(fRuntimeDir, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_TRUE(platform::EnvironmentSet("ZVFMS_RUNTIME_DIR", fRuntimeDir));
#else
    ASSERT_TRUE(platform::ServiceCreate(fServiceName, CommandLine(U16(NewPipeName()), {})))
        << platform::ErrorText(platform::LastError());
    fRegistered = true;
#endif
    ServiceEndpoint().fServiceName = fServiceName;
    ServiceEndpoint().fPipeName = U16(NewPipeName());
  }

  void TearDown() {
    Stop();
#ifndef _WIN32
    std::error_code ignored;
    std::filesystem::remove_all(fRuntimeDir, ignored);
#else
    if (fRegistered) platform::ServiceDelete(fServiceName);
#endif
  }

  // Starts zvfmsd with aOptions on a fresh pipe, waits until it runs, and
  // points the library at its pipe (refreshing the library's view of the
  // service, as a host's IsServiceInstalled does). Every start has the seed
  // model (--memory) unless aOptions name a --state.
  testing::AssertionResult Start(std::vector<std::string> aOptions = {}) {
    Stop();
    if (std::find(aOptions.begin(), aOptions.end(), "--state") == aOptions.end()) aOptions.push_back("--memory");
    const std::string pipe = NewPipeName();
#ifndef _WIN32
    std::vector<std::string> args{"--service", platform::Utf16ToUtf8(fServiceName), "--pipe", pipe, "--quiet"};
    args.insert(args.end(), aOptions.begin(), aOptions.end());
    const platform::ChildStartResult started = platform::ChildStart(BuiltProgramPath("zvfmsd"), args);
    if (started.child == nullptr) {
      return testing::AssertionFailure() << "zvfmsd did not start: " << platform::ErrorText(started.error);
    }
    fChild = started.child;
    const uint32_t pid = platform::ChildProcessId(fChild);
    const bool running = PollUntil([&] {
      const platform::ServiceStatus status = QueryService(fServiceName);
      return (status.state == platform::kServiceRunning && status.processId == pid) ||
             platform::ChildWait(fChild, 0) != platform::kProcessRunTimedOut;
    });
    if (!running || platform::ChildWait(fChild, 0) != platform::kProcessRunTimedOut) {
      return testing::AssertionFailure() << "zvfmsd is not running";
    }
    fProcessId = pid;
#else
    if (!platform::ServiceSetCommandLine(fServiceName, CommandLine(U16(pipe), aOptions))) {
      return testing::AssertionFailure() << "cannot configure the service: " << platform::ErrorText(platform::LastError());
    }
    // Wine's service manager now and then refuses a start ("Internal error")
    // right after the run before it has read stopped, while that run's
    // process is still on its way out: the start is tried again until it
    // takes (bounded like every wait here).
    uint32_t startError = 0;
    const bool startTaken = PollUntil([&] {
      if (Control([](platform::ServiceHandle aService) { return platform::ServiceStart(aService); })) return true;
      startError = platform::LastError();
      return false;
    });
    if (!startTaken) {
      return testing::AssertionFailure() << "cannot start the service: " << platform::ErrorText(startError);
    }
    platform::ServiceStatus status;
    PollUntil([&] {
      status = QueryService(fServiceName);
      return status.state == platform::kServiceRunning || status.state == platform::kServiceStopped;
    });
    if (status.state != platform::kServiceRunning) {
      return testing::AssertionFailure() << "the service is not running (state " << status.state << ")";
    }
    fProcessId = status.processId;
#endif
    ServiceEndpoint().fPipeName = U16(pipe);
    if (!fontlib::IsServiceInstalled() || !fontlib::IsServiceRunning()) {
      return testing::AssertionFailure() << "the library does not see the service running";
    }
    return testing::AssertionSuccess();
  }

  // Stops zvfmsd (if it runs) and waits until it has ended.
  void Stop() {
#ifndef _WIN32
    if (fChild == nullptr) return;
    platform::ChildRequestStop(fChild);
    EXPECT_EQ(0, platform::ChildWait(fChild, static_cast<uint32_t>(kHang.count()))) << "zvfmsd did not end cleanly";
    platform::ChildClose(fChild);
    fChild = nullptr;
    EXPECT_EQ(0u, QueryService(fServiceName).state) << "zvfmsd left its state behind";
#else
    if (!fRegistered || QueryService(fServiceName).state == platform::kServiceStopped) return;
    Control([](platform::ServiceHandle aService) {
      return platform::ServiceControl(aService, platform::kServiceControlStop);
    });
    EXPECT_TRUE(PollUntil([&] { return QueryService(fServiceName).state == platform::kServiceStopped; }));
#endif
    fProcessId = 0;
  }

  // Waits until zvfmsd has ended by itself (a fault it plays ends its process
  // with exit code 3), and takes down what it left: its process handle and,
  // on Linux, its description, which a service manager would mark stopped.
  testing::AssertionResult AwaitEnd() {
    fProcessId = 0;
#ifndef _WIN32
    if (fChild == nullptr) return testing::AssertionFailure() << "zvfmsd was not started";
    const int code = platform::ChildWait(fChild, static_cast<uint32_t>(kHang.count()));
    platform::ChildClose(fChild);
    fChild = nullptr;
    platform::ServiceStateFileRemove(fServiceName);
    if (code != 3) return testing::AssertionFailure() << "zvfmsd ended with " << code << ", not by its fault";
#else
    if (!PollUntil([&] { return QueryService(fServiceName).state == platform::kServiceStopped; })) {
      return testing::AssertionFailure() << "the service did not end";
    }
#endif
    return testing::AssertionSuccess();
  }

  // The service stopped but still installed, as the library sees it.
  void MarkStopped() {
    Stop();
#ifndef _WIN32
    // No service manager here: a stopped service is a description that says so.
    ASSERT_TRUE(platform::ServiceStateFileWrite(fServiceName, platform::kServiceStopped, 0));
#endif
  }
  // Undoes MarkStopped's description (Linux).
  void ClearStopped() {
#ifndef _WIN32
    platform::ServiceStateFileRemove(fServiceName);
#endif
  }

  uint32_t ProcessId() const { return fProcessId; }
  const std::u16string& ServiceName() const { return fServiceName; }
  std::string NewPipeName() const { return testsupport::UniqueName("zvfmsd-e2e-pipe"); }

 private:
#ifdef _WIN32
  std::u16string CommandLine(const std::u16string& aPipe, const std::vector<std::string>& aOptions) const {
    std::u16string line = u"\"" + U16(BuiltProgramPath("zvfmsd")) + u"\" --service " + fServiceName + u" --pipe " +
                          aPipe + u" --quiet";
    for (const std::string& option : aOptions) line += u" " + U16(option);  // test options carry no spaces
    return line;
  }
  template <class F>
  bool Control(F aAction) {
    const platform::ServiceOpenResult manager = platform::ServiceManagerOpen();
    if (manager.handle == nullptr) return false;
    const platform::ServiceOpenResult service =
        platform::ServiceOpen(manager.handle, fServiceName, platform::kServiceAllAccess);
    const bool done = service.handle != nullptr && aAction(service.handle);
    const uint32_t error = platform::LastError();
    platform::ServiceHandleClose(service.handle);
    platform::ServiceHandleClose(manager.handle);
    platform::SetLastError(error);
    return done;
  }
  bool fRegistered = false;
#else
  platform::ChildProcess* fChild = nullptr;
  std::string fRuntimeDir;
#endif
  std::u16string fServiceName;
  uint32_t fProcessId = 0;
};

// Sets the names before the first test and stops zvfmsd after the last.
class Environment final : public testing::Environment {
 public:
  void SetUp() override { StandIn::Instance().SetUp(); }
  void TearDown() override {
    StandIn::Instance().TearDown();
    // Stops the library's threads before the process ends.
    fontlib::FinalizeLibrary();
  }
};

}  // namespace e2e
