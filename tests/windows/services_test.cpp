#include "windows/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/service.h"
#include "support/helper_program.h"
#include "windows/stub_support.h"

namespace {

std::u16string U16(const std::string& aText) { return platform::Utf8ToUtf16(aText); }
std::string U8(const std::u16string& aText) { return platform::Utf16ToUtf8(aText); }

std::u16string UniqueServiceName() { return U16(testsupport::UniqueName("zvf-svc")); }

// A controller whose failure reports are kept instead of shown in a box.
class TRecordingController : public TServiceController {
 public:
  using TServiceController::TServiceController;
  mutable std::vector<std::string> shown;

 protected:
  void ShowFailure(const std::u16string& aText) const override { shown.push_back(U8(aText)); }
};

TEST(TServiceController, ServiceThatIsNotInstalled) {
  TRecordingController controller(u"", UniqueServiceName());
  EXPECT_FALSE(controller.IsInstalled());
  EXPECT_EQ(0u, controller.Status());
  EXPECT_EQ(u"Not installed", controller.StatusMsg());
  EXPECT_FALSE(controller.IsRunning());
  EXPECT_FALSE(controller.IsPaused());
  EXPECT_FALSE(controller.IsStopped());
  EXPECT_EQ(0u, controller.ProcessId());
  // Operations on a service that is not there do nothing, and say nothing.
  controller.StartService();
  controller.StopService();
  controller.PauseService();
  EXPECT_TRUE(controller.shown.empty());
  controller.Refresh();
  EXPECT_FALSE(controller.IsInstalled());
}

TEST(TServiceController, StatusTextForEveryValue) {
  const struct {
    uint32_t status;
    const char16_t* text;
  } cases[] = {
      {0, u"Not installed"},   {1, u"Stopped"},          {2, u"Start pending"},
      {3, u"Stop pending"},    {4, u"Running"},          {5, u"Continue pending"},
      {6, u"Pause pending"},   {7, u"Paused"},           {8, u"<Unknown>"},
      {1000, u"<Unknown>"},    {TServiceController::kStatusUnknown, u"<Unknown>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, TServiceController::StatusText(c.status)) << c.status;
}

// Install and Uninstall hand the service's own program exactly its switches.
TEST(TServiceController, InstallAndUninstallStartTheProgramWithItsSwitches) {
  std::filesystem::remove(servicetest::StubArgumentsFile());
  TServiceController controller(U16(servicetest::StubPath()), UniqueServiceName());
  controller.Install();
  EXPECT_EQ("/install\n/silent\n", servicetest::TakeStubArguments());
  controller.Uninstall();
  EXPECT_EQ("/uninstall\n/silent\n", servicetest::TakeStubArguments());
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// POSIX: the service is its description file.

class TServiceControllerStateFile : public testing::Test {
 protected:
  void TearDown() override { platform::ServiceStateFileRemove(fName); }

  void WriteRaw(const std::string& aText) {
    std::ofstream out(platform::ServiceStateFilePath(fName), std::ios::binary | std::ios::trunc);
    out << aText;
  }

  const std::u16string fName = UniqueServiceName();
};

TEST_F(TServiceControllerStateFile, EveryStateIsSeenWithItsProcess) {
  const struct {
    uint32_t state;
    const char16_t* text;
    bool running, paused, stopped;
  } cases[] = {
      {1, u"Stopped", false, false, true},        {2, u"Start pending", false, false, false},
      {3, u"Stop pending", false, false, false},  {4, u"Running", true, false, false},
      {5, u"Continue pending", false, false, false}, {6, u"Pause pending", false, false, false},
      {7, u"Paused", false, true, false},
  };
  TServiceController controller(u"", fName);
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::ServiceStateFileWrite(fName, c.state, 1000 + c.state));
    controller.Refresh();
    EXPECT_TRUE(controller.IsInstalled()) << c.state;
    EXPECT_EQ(c.state, controller.Status());
    EXPECT_EQ(c.text, controller.StatusMsg());
    EXPECT_EQ(c.running, controller.IsRunning()) << c.state;
    EXPECT_EQ(c.paused, controller.IsPaused()) << c.state;
    EXPECT_EQ(c.stopped, controller.IsStopped()) << c.state;
    EXPECT_EQ(1000 + c.state, controller.ProcessId());
  }
}

// Only Refresh changes what the controller has open; the state itself is
// read afresh on every query.
TEST_F(TServiceControllerStateFile, InstallAndRemovalAreSeenAtTheNextRefresh) {
  TServiceController controller(u"", fName);
  ASSERT_FALSE(controller.IsInstalled());
  ASSERT_TRUE(platform::ServiceStateFileWrite(fName, platform::kServiceStartPending, 77));
  EXPECT_FALSE(controller.IsInstalled());
  controller.Refresh();
  ASSERT_TRUE(controller.IsInstalled());
  EXPECT_EQ(platform::kServiceStartPending, controller.Status());
  ASSERT_TRUE(platform::ServiceStateFileWrite(fName, platform::kServiceRunning, 77));
  EXPECT_TRUE(controller.IsRunning());  // no Refresh needed for a new state

  ASSERT_TRUE(platform::ServiceStateFileRemove(fName));
  EXPECT_TRUE(controller.IsInstalled());
  EXPECT_FALSE(controller.IsRunning());
  EXPECT_EQ(u"<Unknown>", controller.StatusMsg());
  controller.Refresh();
  EXPECT_FALSE(controller.IsInstalled());
  EXPECT_EQ(u"Not installed", controller.StatusMsg());
}

// Whatever is in the file, the controller answers: installed with a state it
// could read, or with the state unknown; never a crash or a wrong "running".
TEST_F(TServiceControllerStateFile, MalformedDescriptionsLeaveTheStateUnknown) {
  const uint32_t unknown = TServiceController::kStatusUnknown;
  const struct {
    std::string text;
    uint32_t status;
    uint32_t pid;
  } cases[] = {
      {"state=4\npid=12\n", 4, 12},
      {"pid=12\r\nstate=7\r\n", 7, 12},
      {"state=4", 4, 0},  // no pid line: no process known
      {"", unknown, 0},
      {"pid=12\n", unknown, 0},
      {std::string("\x01\xff\x00garbage", 10), unknown, 0},
      {"state=0\n", unknown, 0},
      {"state=8\n", unknown, 0},
      {"state=-4\n", unknown, 0},
      {"state= 4\n", unknown, 0},
      {"state=4x\n", unknown, 0},
      {"state=\n", unknown, 0},
      {"state=00000000004\n", unknown, 0},
      {"state=99999999999999999999\npid=1\n", unknown, 0},
      {"state=4\npid=4294967296\n", unknown, 0},
      {"state=4\npid=4294967295\n", 4, 4294967295u},
      {"state=4\nstate=1\n", unknown, 0},
      {"state=4\npid=1\nname=x\n", unknown, 0},
      {"state=4\n" + std::string(300, '\n'), unknown, 0},
  };
  TServiceController controller(u"", fName);
  for (const auto& c : cases) {
    WriteRaw(c.text);
    controller.Refresh();
    EXPECT_TRUE(controller.IsInstalled()) << c.text;
    EXPECT_EQ(c.status, controller.Status()) << c.text;
    EXPECT_EQ(c.status == 4, controller.IsRunning()) << c.text;
    EXPECT_EQ(c.pid, controller.ProcessId()) << c.text;
  }
}

TEST_F(TServiceControllerStateFile, SomethingOtherThanAFileIsNotAService) {
  const std::string path = platform::ServiceStateFilePath(fName);
  ASSERT_TRUE(std::filesystem::create_directory(path));
  TServiceController controller(u"", fName);
  EXPECT_FALSE(controller.IsInstalled());
  std::filesystem::remove(path);
}

// A user who may not control the service still sees it: the controller falls
// back to query access. Here a read-only description denies control.
TEST_F(TServiceControllerStateFile, ReadOnlyDescriptionFallsBackToQueryAccess) {
  ASSERT_TRUE(platform::ServiceStateFileWrite(fName, platform::kServiceRunning, 5));
  std::filesystem::permissions(platform::ServiceStateFilePath(fName), std::filesystem::perms::owner_read,
                               std::filesystem::perm_options::replace);
  const platform::ServiceOpenResult manager = platform::ServiceManagerOpen();
  ASSERT_NE(nullptr, manager.handle);
  const platform::ServiceOpenResult full = platform::ServiceOpen(manager.handle, fName, platform::kServiceAllAccess);
  platform::ServiceHandleClose(full.handle);
  platform::ServiceHandleClose(manager.handle);
  ASSERT_EQ(nullptr, full.handle);
  EXPECT_EQ(platform::kErrorAccessDenied, full.error);

  TServiceController controller(u"", fName);
  EXPECT_TRUE(controller.IsInstalled());
  EXPECT_TRUE(controller.IsRunning());
  EXPECT_EQ(5u, controller.ProcessId());
}

// Nothing here starts or stops a program: the attempt is reported to the
// user. A paused service is continued instead, which is not a start.
TEST_F(TServiceControllerStateFile, StartAndStopFailuresAreShown) {
  ASSERT_TRUE(platform::ServiceStateFileWrite(fName, platform::kServiceStopped, 0));
  TRecordingController controller(u"", fName);
  controller.StartService();
  controller.StopService();
  controller.PauseService();
  ASSERT_EQ(2u, controller.shown.size());
  EXPECT_EQ(0u, controller.shown[0].rfind("Failed to start service: ", 0)) << controller.shown[0];
  EXPECT_GT(controller.shown[0].size(), std::string("Failed to start service: ").size());
  EXPECT_EQ(0u, controller.shown[1].rfind("Failed to stop service: ", 0)) << controller.shown[1];

  ASSERT_TRUE(platform::ServiceStateFileWrite(fName, platform::kServicePaused, 0));
  controller.shown.clear();
  controller.StartService();
  EXPECT_TRUE(controller.shown.empty());
}

#else
// ---------------------------------------------------------------------------
// Windows: a real service under the service manager, run by the stub.

// Polls the controller until Status is aState; returns the last Status.
uint32_t WaitForStatus(const TServiceController& aController, uint32_t aState) {
  uint32_t status = aController.Status();
  servicetest::PollUntil([&] { return (status = aController.Status()) == aState; });
  return status;
}

// Registers a service for the test's lifetime; stops and deletes it at the end.
class TRegisteredService {
 public:
  explicit TRegisteredService(const std::u16string& aCommandLine) : fName(UniqueServiceName()) {
    fCreated = platform::ServiceCreate(fName, aCommandLine + u" --service " + fName);
    fError = fCreated ? 0 : platform::LastError();
  }
  ~TRegisteredService() {
    if (!fCreated) return;
    TRecordingController controller(u"", fName);
    if (controller.IsInstalled() && controller.Status() != platform::kServiceStopped) {
      controller.StopService();
      WaitForStatus(controller, platform::kServiceStopped);
    }
    platform::ServiceDelete(fName);
  }
  TRegisteredService(const TRegisteredService&) = delete;
  TRegisteredService& operator=(const TRegisteredService&) = delete;

  const std::u16string& Name() const { return fName; }
  bool Created() const { return fCreated; }
  uint32_t Error() const { return fError; }

 private:
  std::u16string fName;
  bool fCreated = false;
  uint32_t fError = 0;
};

std::u16string Quoted(const std::string& aPath) { return u"\"" + U16(aPath) + u"\""; }

TEST(TServiceControllerManager, StartPauseContinueAndStopARealService) {
  TRegisteredService service(Quoted(servicetest::StubPath()));
  ASSERT_TRUE(service.Created()) << platform::ErrorText(service.Error());
  TRecordingController controller(u"", service.Name());
  ASSERT_TRUE(controller.IsInstalled());
  EXPECT_EQ(platform::kServiceStopped, controller.Status());
  EXPECT_TRUE(controller.IsStopped());
  EXPECT_EQ(u"Stopped", controller.StatusMsg());

  controller.StartService();
  ASSERT_EQ(platform::kServiceRunning, WaitForStatus(controller, platform::kServiceRunning));
  EXPECT_TRUE(controller.IsRunning());
  EXPECT_NE(0u, controller.ProcessId());
  EXPECT_NE(platform::CurrentProcessId(), controller.ProcessId());

  controller.PauseService();
  ASSERT_EQ(platform::kServicePaused, WaitForStatus(controller, platform::kServicePaused));
  EXPECT_TRUE(controller.IsPaused());
  controller.StartService();  // continues: starting a started service would fail and be shown
  EXPECT_EQ(platform::kServiceRunning, WaitForStatus(controller, platform::kServiceRunning));

  controller.StopService();
  EXPECT_EQ(platform::kServiceStopped, WaitForStatus(controller, platform::kServiceStopped));
  EXPECT_TRUE(controller.shown.empty()) << controller.shown.front();

  // Stopping a stopped service fails, and the user is told.
  controller.StopService();
  ASSERT_EQ(1u, controller.shown.size());
  EXPECT_EQ(0u, controller.shown[0].rfind("Failed to stop service: ", 0)) << controller.shown[0];

  ASSERT_TRUE(platform::ServiceDelete(service.Name()));
  EXPECT_TRUE(controller.IsInstalled());  // until the next Refresh
  // The manager only marks the service for deletion; it goes once the last
  // handle to it is closed and its process has ended, which the stop above
  // does not wait for. A Refresh before that still finds it: wait, bounded.
  EXPECT_TRUE(servicetest::PollUntil([&] {
    controller.Refresh();
    return !controller.IsInstalled();
  }));
}

TEST(TServiceControllerManager, FailedStartIsShown) {
  TRegisteredService service(Quoted(servicetest::StubPath() + ".missing.exe"));
  ASSERT_TRUE(service.Created()) << platform::ErrorText(service.Error());
  TRecordingController controller(u"", service.Name());
  ASSERT_TRUE(controller.IsInstalled());
  controller.StartService();
  ASSERT_EQ(1u, controller.shown.size());
  EXPECT_EQ(0u, controller.shown[0].rfind("Failed to start service: ", 0)) << controller.shown[0];
  EXPECT_FALSE(controller.IsRunning());
}
#endif

}  // namespace
