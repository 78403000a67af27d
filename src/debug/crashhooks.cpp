#include "debug/crashhooks.h"

#include <vector>

#include "debug/errorreport.h"
#include "debug/exceptionhandler.h"
#include "debug/versioninfo.h"
#include "platform/crashhooks.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"

namespace crashhooks {

namespace {

void ReportCrash(const char* aDescription, uint64_t aAddress, const char* aStack) {
  TExceptionHandler::WriteErrorReport(TExceptionHandler::kSourceUnhandled, aDescription, aAddress,
                                      aStack != nullptr ? aStack : "");
}

// What a report written inside a signal handler starts with: the facts that
// do not change while the process runs. Only the POSIX layer asks for it (at
// install); the Windows filter writes the full report when it runs.
platform::CrashReportTemplate MakeTemplate() {
  platform::CrashReportTemplate result;
  if (TExceptionHandler::WithinReportWindow()) result.folder = TExceptionHandler::ReportFolder();
  const versioninfo::TVersionStrings version = versioninfo::LibraryVersion();
  result.fileNamePrefix = errorreport::FileNameProduct(version.productName) + " ";
  const int64_t now = platform::WallClockMs();
  std::vector<std::u16string> lines;
  auto add = [&lines](const std::string& aLine) { lines.push_back(platform::Utf8ToUtf16(aLine)); };
  add("- Application -");
  add("Name         : " + (version.productName.empty() ? std::string("-") : version.productName) + " (" +
      std::to_string(sizeof(void*) * 8) + "-bit)");
  add("Version      : " + (version.fileVersion.empty() ? std::string("-") : version.fileVersion));
  add("Path         : " + platform::CurrentExecutablePath());
  add("Module Path  : " + platform::CurrentModulePath());
  add("Build date   : " + platform::Utf16ToUtf8(errorreport::FormatDateTime(platform::ModuleLinkTime() * 1000)));
  add("Hooks Date   : " + platform::Utf16ToUtf8(errorreport::FormatDateTime(now)));
  add("");
  result.header = errorreport::EncodeReport(lines);
  return result;
}

// Installed when the library loads, removed when it unloads, so no hook of
// ours can run once our code is gone.
struct THooksForTheLoadedLibrary {
  THooksForTheLoadedLibrary() { Install(); }
  ~THooksForTheLoadedLibrary() { Remove(); }
};
const THooksForTheLoadedLibrary gHooks;

}  // namespace

bool Install() noexcept {
  try {
    return platform::CrashHooksInstall(&ReportCrash, &MakeTemplate);
  } catch (...) {
    return false;
  }
}

void Remove() noexcept { platform::CrashHooksRemove(); }

bool Installed() noexcept { return platform::CrashHooksInstalled(); }

}  // namespace crashhooks
