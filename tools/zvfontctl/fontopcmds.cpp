#include "fontopcmds.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "featureholder.h"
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

}  // namespace

bool IsFontOperationCommand(const std::vector<std::string>& aArgs) {
  return aArgs.size() >= 2 && aArgs[0] == "fonts" && (aArgs[1] == "load" || aArgs[1] == "unload");
}

int FontOperationCommand(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  const bool load = aArgs[1] == "load";
  if (aArgs.size() < 3) {
    std::fprintf(stderr, "zvfontctl: fonts %s wants at least one FILE\n", aArgs[1].c_str());
    return 2;
  }
  Feature<IFontLibFontOperator> fonts(aClient, GUID_FONTOPERATOR);
  if (!fonts) return 1;
  Outcome outcome;
  fonts->SetOnFeedback(&Outcome::Feedback, &outcome);
  IFontLibFontOperatorRequest* session = nullptr;
  if (!fonts->CreateSession(&session) || session == nullptr) {
    std::fprintf(stderr, "zvfontctl: no font operation session\n");
    fonts->SetOnFeedback(nullptr, nullptr);
    return 1;
  }
  session->BeginOperation(load ? foLoad : foUninstall);
  for (size_t i = 2; i < aArgs.size(); ++i) {
    // The service and this client may not share a working folder.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(aArgs[i], error);
    const std::u16string path = platform::Utf8ToUtf16(error ? aArgs[i] : absolute.string());
    session->AddFontName(reinterpret_cast<const WideChar*>(path.c_str()));
  }
  const int32_t id = session->EndOperation(&Outcome::Ready, &outcome);
  const bool answered = id > 0 && outcome.Wait();
  session->Release();
  fonts->SetOnFeedback(nullptr, nullptr);
  if (!answered) {
    std::fprintf(stderr, "zvfontctl: the service did not complete the operation\n");
    return 1;
  }
  const uint32_t result = outcome.Result();
  if (result == 0xFFFFFFFF) {
    std::fprintf(stderr, "zvfontctl: no client can load fonts for the service\n");
    return 1;
  }
  for (const TRemoteFontOpItem& item : outcome.Items().fItems) {
    const std::u16string& path = load ? item.fNewPath : item.fOldPath;
    const TFontOperationFlag step = load ? fifLoad : fifUnload;
    if (HasFlag(item.fOpFlags, step) && item.fStatus == ifsProcessing) {
      std::printf("%s  %s\n", load ? "loaded  " : "unloaded", platform::Utf16ToUtf8(path).c_str());
    } else {
      std::printf("failed    %s (status %d)\n", platform::Utf16ToUtf8(path).c_str(), static_cast<int>(item.fStatus));
    }
  }
  return result == 0 ? 0 : 1;
}

}  // namespace zvfontctl
