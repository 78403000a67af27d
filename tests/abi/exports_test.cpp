// The shared library as a host loads it: by path, at run time, its seven
// exports found by their plain undecorated names, and the record sizes that
// cross the boundary and the wire.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fontlibapi/fontlibapi.h"
#include "platform/dynlib.h"
#include "platform/fileversion.h"
#include "platform/platform.h"
#include "zvfmsapi/identinfo.h"
#include "zvfmsapi/packets.h"
#include "zvfversion.h"

namespace {

// The library is built in the directory above the test programs' one.
std::string LibraryPath() {
  const std::string self = platform::CurrentExecutablePath();
  const size_t slash = self.find_last_of("/\\");
  const std::string testsDir = slash == std::string::npos ? std::string() : self.substr(0, slash);
  const size_t parent = testsDir.find_last_of("/\\");
  const std::string buildDir = parent == std::string::npos ? std::string() : testsDir.substr(0, parent + 1);
  return buildDir + ZVFONTLIB_LIBRARY_FILE;
}

class LoadedLibrary : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    fLib = platform::DynLibLoad(LibraryPath(), error);
    ASSERT_NE(nullptr, fLib) << LibraryPath() << ": " << error;
  }
  void TearDown() override { platform::DynLibFree(fLib); }

  template <class T>
  T Export(const char* aName) {
    return reinterpret_cast<T>(platform::DynLibSymbol(fLib, aName));
  }

  platform::DynLib* fLib = nullptr;
};

TEST_F(LoadedLibrary, SevenExportsByTheirPlainNames) {
  for (const char* name : {"GetClientInterface", "FinalizeLibrary", "IsServiceInstalled", "IsServiceRunning",
                           "IsProxyRunning", "IsProxyConnected", "StartProxy"}) {
    EXPECT_NE(nullptr, platform::DynLibSymbol(fLib, name)) << name;
  }
  // What a decorating x86 linker would have made of them is not there.
  EXPECT_EQ(nullptr, platform::DynLibSymbol(fLib, "GetClientInterface@12"));
  EXPECT_EQ(nullptr, platform::DynLibSymbol(fLib, "_StartProxy@0"));
  // Nothing the library is built from is reachable by name: not its own
  // functions (a host's function of the same name would collide with them),
  // not the static libraries inside it (a host with its own libbacktrace).
  for (const char* name : {"backtrace_create_state", "backtrace_full", "_Z11Crc32UpdatejPKvm", "_Z5Crc32PKvm"}) {
    EXPECT_EQ(nullptr, platform::DynLibSymbol(fLib, name)) << name;
  }
  // The records that cross the boundary and the wire (their sizes and
  // offsets are checked where they are declared, at compile time).
  std::printf("record sizes: TZVFMSPacketHeader %u, TZVFMSAppInfo %u, TZVFMSIdentInfo %u, TZVFMSClientAppIdentInfo %u\n",
              static_cast<unsigned>(sizeof(TZVFMSPacketHeader)), static_cast<unsigned>(sizeof(TZVFMSAppInfo)),
              static_cast<unsigned>(sizeof(TZVFMSIdentInfo)), static_cast<unsigned>(sizeof(TZVFMSClientAppIdentInfo)));
}

// The two calls that touch nothing of the library's state: the boolean comes
// back as one byte through the standard calling convention.
TEST_F(LoadedLibrary, StartProxyIsZeroAndNoProxyRuns) {
  const auto startProxy = Export<TBoolQuery>("StartProxy");
  const auto isProxyRunning = Export<TBoolQuery>("IsProxyRunning");
  ASSERT_NE(nullptr, startProxy);
  ASSERT_NE(nullptr, isProxyRunning);
  EXPECT_FALSE(startProxy());
  EXPECT_FALSE(isProxyRunning());
}

// The DLL's version resource carries the one version of the build (the one
// the handshake's library identity carries) and names the product.
TEST(VersionResource, CarriesTheBuildsVersionAndNames) {
  const platform::FileVersionInfo info = platform::FileVersionRead(LibraryPath());
#ifndef _WIN32
  EXPECT_FALSE(info.present);
  GTEST_SKIP() << "ELF files carry no version resource";
#endif
  ASSERT_TRUE(info.present) << LibraryPath();
  const uint16_t expected[4] = {ZVF_VERSION_MAJOR, ZVF_VERSION_MINOR, ZVF_VERSION_RELEASE, ZVF_VERSION_BUILD};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(expected[i], info.fileVersion[i]) << i;
    EXPECT_EQ(expected[i], info.productVersion[i]) << i;
  }
  EXPECT_EQ(kZVFLibraryVersion.Major, info.fileVersion[0]);
  EXPECT_EQ(kZVFLibraryVersion.Build, info.fileVersion[3]);
  EXPECT_EQ(platform::Utf8ToUtf16(ZVF_VERSION_TEXT), info.fileVersionText);
  EXPECT_EQ(platform::Utf8ToUtf16(ZVF_VERSION_TEXT), info.productVersionText);
  EXPECT_EQ(u"Zevrant Font Management Service Library", info.productName);
  EXPECT_FALSE(info.fileDescription.empty());
  EXPECT_EQ(u"zvfontlib.dll", info.originalFilename);
  EXPECT_EQ(platform::Utf8ToUtf16(ZVF_COMPANY_NAME), info.companyName);
  EXPECT_EQ(platform::Utf8ToUtf16(ZVF_LEGAL_COPYRIGHT), info.legalCopyright);
  EXPECT_FALSE(info.companyName.empty());
  EXPECT_FALSE(info.legalCopyright.empty());
}

}  // namespace
