// The platform's service layer beneath TServiceController: error codes the
// controller relies on, the POSIX description files, the program start.
#include "platform/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/helper_program.h"
#include "windows/stub_support.h"

namespace {

std::u16string U16(const std::string& aText) { return platform::Utf8ToUtf16(aText); }

class PlatformService : public testing::Test {
 protected:
  void SetUp() override {
    const platform::ServiceOpenResult manager = platform::ServiceManagerOpen();
    ASSERT_NE(nullptr, manager.handle) << platform::ErrorText(manager.error);
    fManager = manager.handle;
  }
  void TearDown() override { platform::ServiceHandleClose(fManager); }

  platform::ServiceHandle fManager = nullptr;
};

TEST_F(PlatformService, UnknownServiceDoesNotExist) {
  const std::u16string name = U16(testsupport::UniqueName("zvf-svc"));
  for (const uint32_t access : {platform::kServiceAllAccess, platform::kServiceQueryStatusAccess}) {
    const platform::ServiceOpenResult opened = platform::ServiceOpen(fManager, name, access);
    EXPECT_EQ(nullptr, opened.handle);
    EXPECT_EQ(platform::kErrorServiceDoesNotExist, opened.error);
    EXPECT_EQ(platform::kErrorServiceDoesNotExist, platform::LastError());
  }
}

// A program that no service manager started learns so at once and can carry
// on as an ordinary program.
TEST(PlatformServiceDispatcher, OutsideTheManagerItReturnsAtOnce) {
  platform::ServiceProgram program;
  program.run = [](void*, platform::Handle) -> uint32_t { return 0; };
  EXPECT_FALSE(platform::ServiceDispatcherRun(u"zvf-not-a-service", program));
  EXPECT_EQ(platform::kErrorFailedServiceControllerConnect, platform::LastError());
}

// The parameters reach the program as separate arguments, split at spaces.
TEST(PlatformShellOpen, StartsTheProgramWithItsParameters) {
  std::filesystem::remove(servicetest::StubArgumentsFile());
  ASSERT_TRUE(platform::ShellOpen(U16(servicetest::StubPath()), u"/one  two /three"));
  EXPECT_EQ("/one\ntwo\n/three\n", servicetest::TakeStubArguments());
}

TEST(PlatformShellOpen, MissingProgramFails) {
  EXPECT_FALSE(platform::ShellOpen(U16(servicetest::StubPath() + ".missing"), u"/x"));
  EXPECT_NE(platform::kErrorSuccess, platform::LastError());
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// POSIX description files.

TEST_F(PlatformService, DescriptionIsWrittenWholeAndPrivate) {
  namespace fs = std::filesystem;
  const std::u16string name = U16(testsupport::UniqueName("zvf-svc"));
  ASSERT_TRUE(platform::ServiceStateFileWrite(name, platform::kServiceRunning, 4321));
  ASSERT_TRUE(platform::ServiceStateFileWrite(name, platform::kServicePaused, 4321));  // replaces
  const std::string path = platform::ServiceStateFilePath(name);
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(path).permissions() & fs::perms::all);
  // No temporary file is left beside it; only the writer's live file.
  const std::string fileName = fs::path(path).filename().string();
  const fs::path liveFile = fs::path(path).parent_path() / ("." + fileName + ".live");
  EXPECT_TRUE(fs::exists(liveFile));
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(path).parent_path())) {
    if (entry.path() == liveFile) continue;
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find("." + fileName)) << entry.path();
  }

  const platform::ServiceOpenResult opened = platform::ServiceOpen(fManager, name, platform::kServiceAllAccess);
  ASSERT_NE(nullptr, opened.handle);
  platform::ServiceStatus status;
  ASSERT_TRUE(platform::ServiceQueryStatus(opened.handle, status));
  EXPECT_EQ(platform::kServicePaused, status.state);
  EXPECT_EQ(4321u, status.processId);
  // Nothing here runs programs for a service.
  EXPECT_FALSE(platform::ServiceStart(opened.handle));
  EXPECT_FALSE(platform::ServiceControl(opened.handle, platform::kServiceControlStop));

  ASSERT_TRUE(platform::ServiceStateFileRemove(name));
  EXPECT_FALSE(fs::exists(liveFile));
  EXPECT_FALSE(platform::ServiceQueryStatus(opened.handle, status));
  EXPECT_EQ(platform::kErrorServiceDoesNotExist, platform::LastError());
  platform::ServiceHandleClose(opened.handle);
  EXPECT_TRUE(platform::ServiceStateFileRemove(name));  // nothing left to remove is fine
}

// A service killed before it could remove its description leaves it behind:
// it still counts as installed, but not as running, once its process is gone.
TEST_F(PlatformService, DescriptionLeftByAProcessThatIsGoneReadsStopped) {
  const std::string name = testsupport::UniqueName("zvf-svc-gone");
  ASSERT_EQ(0, platform::ProcessRun(servicetest::StubPath(), {"--leave", name}, 60000));
  const platform::ServiceOpenResult opened = platform::ServiceOpen(fManager, U16(name), platform::kServiceQueryStatusAccess);
  ASSERT_NE(nullptr, opened.handle);
  platform::ServiceStatus status;
  ASSERT_TRUE(platform::ServiceQueryStatus(opened.handle, status));
  EXPECT_EQ(platform::kServiceStopped, status.state);
  EXPECT_EQ(0u, status.processId);
  platform::ServiceHandleClose(opened.handle);
  std::filesystem::remove(platform::ServiceStateFilePath(U16(name)));
  std::filesystem::remove(std::filesystem::path(platform::ServiceStateFilePath(U16(name))).parent_path() /
                          ("." + name + ".live"));
}

// Names become file names: whatever could leave the directory, hide among our
// temporary files or is no name at all is refused by every call.
TEST_F(PlatformService, NamesThatAreNotServiceNamesAreRefused) {
  const std::u16string names[] = {u"", u".", u"..", u".hidden", u"a/b", u"../x", u"a\\b",
                                  std::u16string(u"a\0b", 3), std::u16string(248, u'x'),
                                  std::u16string(200, u'\u00e9')};  // 400 bytes in UTF-8
  for (const std::u16string& name : names) {
    const std::string shown = platform::Utf16ToUtf8(name);
    EXPECT_FALSE(platform::ServiceStateFileWrite(name, platform::kServiceRunning, 1)) << shown;
    EXPECT_FALSE(platform::ServiceStateFileRemove(name)) << shown;
    EXPECT_TRUE(platform::ServiceStateFilePath(name).empty()) << shown;
    EXPECT_EQ(nullptr, platform::ServiceOpen(fManager, name, platform::kServiceQueryStatusAccess).handle) << shown;
  }
  EXPECT_TRUE(platform::ServiceStateFileWrite(std::u16string(247, u'x'), platform::kServiceStopped, 1));
  EXPECT_TRUE(platform::ServiceStateFileRemove(std::u16string(247, u'x')));
}

TEST(PlatformServiceStateFile, StatesOutsideTheRangeAreRefused) {
  const std::u16string name = U16(testsupport::UniqueName("zvf-svc"));
  EXPECT_FALSE(platform::ServiceStateFileWrite(name, 0, 1));
  EXPECT_FALSE(platform::ServiceStateFileWrite(name, 8, 1));
  EXPECT_FALSE(std::filesystem::exists(platform::ServiceStateFilePath(name)));
}
#endif

}  // namespace
