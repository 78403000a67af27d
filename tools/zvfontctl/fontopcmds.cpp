#include "fontopcmds.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "featureholder.h"
#include "platform/filesystem.h"
#include "fontlibapi/fontoperator.h"
#include "platform/platform.h"
#include "utils/endian.h"
#include "zvfmsapi/nodes/fontoperator.h"

namespace zvfontctl {
namespace {

constexpr std::chrono::seconds kWait{20};

// The service's report and completion of the one operation.
class Outcome {
 public:
  static void ZVF_STDCALL Ready(void* aUserData, uint32_t, uint32_t aResult) {
    auto& self = *static_cast<Outcome*>(aUserData);
    std::lock_guard<std::mutex> guard(self.fLock);
    self.fCompleted = true;
    self.fResult = aResult;
    self.fChanged.notify_all();
  }
  static void ZVF_STDCALL Feedback(void* aUserData, const uint8_t* aData, uint32_t aSize) {
    auto& self = *static_cast<Outcome*>(aUserData);
    std::lock_guard<std::mutex> guard(self.fLock);
    if (aSize >= 8) self.fItems.DeSerialize(aData + 8, aSize - 8);
    self.fReported = true;
    self.fChanged.notify_all();
  }
  // Waits for the completion and, unless the service could not queue
  // anything, for its report (they may arrive in either order).
  bool Wait() {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, kWait, [&] { return fCompleted && (fReported || fResult >= 0xFFFFFFFE); });
  }
  uint32_t Result() {
    std::lock_guard<std::mutex> guard(fLock);
    return fResult;
  }
  TRemoteFontOpList Items() {
    std::lock_guard<std::mutex> guard(fLock);
    return fItems;
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fCompleted = false;   // guarded by fLock
  bool fReported = false;    // guarded by fLock
  uint32_t fResult = 0;      // guarded by fLock
  TRemoteFontOpList fItems;  // guarded by fLock
};

// Why an item failed, in words: the status the loader set, and for a load
// what this machine says about the file (the service's client is usually
// this same session, so the file's state here is the reason).
std::string FailureText(const TRemoteFontOpItem& aItem, bool aLoad, const std::u16string& aPath) {
  if (aLoad && !platform::FileExists(aPath)) return "no such file";
  if (aLoad) {
    const auto opened = platform::FileReaderOpen(aPath);
    if (!opened.Ok()) return "cannot be read: " + platform::ErrorText(opened.error);
    platform::FileReaderClose(opened.value);
  }
  switch (aItem.fStatus) {
    case ifsLoadFailed: return "not a font the system can load";
    case ifsUnloadFailed: return "not loaded, or the system would not unload it";
    case ifsNotFound: return "no such file";
    case ifsNotAvailable: return "not available";
    case ifsDeleteAccessDenied: return "access denied";
    case ifsAlreadyExists: return "already loaded";
    case ifsNoClientAvailable: return "no client can load fonts for the service";
    default: return "status " + std::to_string(static_cast<int>(aItem.fStatus));
  }
}

}  // namespace

int FontOperationCommand(IZVFMSClient* aClient, const TCommandLine& aLine) {
  const bool load = aLine.fAction == "load";
  Feature<IFontLibFontOperator> fonts(aClient, GUID_FONTOPERATOR);
  if (!fonts) return kExitFailed;
  Outcome outcome;
  fonts->SetOnFeedback(&Outcome::Feedback, &outcome);
  IFontLibFontOperatorRequest* session = nullptr;
  if (!fonts->CreateSession(&session) || session == nullptr) {
    std::fprintf(stderr, "zvfontctl: no font operation session\n");
    fonts->SetOnFeedback(nullptr, nullptr);
    return kExitFailed;
  }
  session->BeginOperation(load ? foLoad : foUninstall);
  for (const std::string& file : aLine.fTexts) {
    // The service and this client may not share a working folder.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(platform::Utf8ToUtf16(file), error);
    const std::u16string path = error ? platform::Utf8ToUtf16(file) : absolute.u16string();
    session->AddFontName(reinterpret_cast<const WideChar*>(path.c_str()));
  }
  const int32_t id = session->EndOperation(&Outcome::Ready, &outcome);
  const bool answered = id > 0 && outcome.Wait();
  session->Release();
  fonts->SetOnFeedback(nullptr, nullptr);
  if (!answered) {
    std::fprintf(stderr, "zvfontctl: the service did not complete the operation\n");
    return kExitNoService;
  }
  const uint32_t result = outcome.Result();
  if (result == 0xFFFFFFFF) {
    std::fprintf(stderr, "zvfontctl: no client can load fonts for the service\n");
    return kExitFailed;
  }
  int rc = result == 0 ? kExitOk : kExitFailed;
  for (const TRemoteFontOpItem& item : outcome.Items().fItems) {
    const std::u16string& path = load ? item.fNewPath : item.fOldPath;
    const TFontOperationFlag step = load ? fifLoad : fifUnload;
    if (HasFlag(item.fOpFlags, step) && item.fStatus == ifsProcessing) {
      std::printf("%s  %s\n", load ? "loaded  " : "unloaded", platform::Utf16ToUtf8(path).c_str());
    } else {
      std::fprintf(stderr, "zvfontctl: %s %s: %s\n", load ? "cannot load" : "cannot unload",
                   platform::Utf16ToUtf8(path).c_str(), FailureText(item, load, path).c_str());
      rc = kExitFailed;
    }
  }
  return rc;
}

}  // namespace zvfontctl
