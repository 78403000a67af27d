#include "fontlib/libraryinit.h"

#include <atomic>
#include <string>

#include "debug/exceptionrecorder.h"
#include "fontlib/boundary.h"
#include "fontlib/client.h"
#include "fontlib/proxyqueries.h"
#include "threading/synchronisation.h"
#include "utils/initializer.h"
#include "windows/services.h"

namespace fontlib {

namespace {

std::atomic<bool> gNeedsInit{true};

// The library-presence mutex: created (not owned) when the library is loaded,
// closed when it is unloaded; it lets other programs see the library is loaded.
struct TLibraryPresence {
  TLibraryPresence() {
    try {
      fMutex = new TNamedMutex(u"Global\\{2A44BC8A-A241-438A-8D76-56616E6CBC40}");
    } catch (const std::exception& e) {
      exceptionrecorder::HandleCaughtException(e, "Library presence mutex");
    }
  }
  ~TLibraryPresence() { delete fMutex; }
  TNamedMutex* fMutex = nullptr;
};
const TLibraryPresence gPresence;

}  // namespace

void EnsureInitialized() {
  if (gNeedsInit.exchange(false)) fontlib::Guarded("Initialize", [] { TUnitInitializer::Initialize(); });
}

bool Initialized() { return !gNeedsInit.load(); }

int32_t GetClientInterface(const TZVFMSAppInfo* aAppInfo, IFontLibClient* aLibClient, IZVFMSClient** aClient) {
  if (aClient != nullptr) *aClient = nullptr;
  if (aLibClient != nullptr) aLibClient->AddRef();  // held for the duration of the call
  struct Drop {
    IFontLibClient* client;
    ~Drop() {
      if (client != nullptr) client->Release();
    }
  } drop{aLibClient};
  const int32_t result = Guarded(
      "GetClientInterface", kGetClientException,
      [&] {
        EnsureInitialized();
        if (TFontLibZVFMSClient::Current() != nullptr) return kGetClientExists;
        if (aAppInfo == nullptr) return kGetClientBadArgument;
        if (aAppInfo->Size != kZVFMSAppInfoSize) return kGetClientBadArgument;
        if (aLibClient == nullptr || aClient == nullptr) return kGetClientBadArgument;
        auto* client = new TFontLibZVFMSClient(*aAppInfo, aLibClient);
        client->AddRef();
        *aClient = client->AsClient();
        return kGetClientOk;
      },
      TBoundaryRecord::brStored);
  if (result != kGetClientOk && aClient != nullptr) *aClient = nullptr;
  return result;
}

void FinalizeLibrary() { Guarded("FinalizeLibrary", [] { TUnitInitializer::Finalize(); }, TBoundaryRecord::brStored); }

// The controller's fresh view of the service; false when it cannot be had.
template <class Query>
bool AskServiceController(std::string_view aWhere, Query aQuery) {
  return Guarded(aWhere, false, [&] {
    EnsureInitialized();
    TServiceController* controller = ClientServiceController();
    if (controller == nullptr) return false;
    controller->Refresh();
    return aQuery(*controller);
  });
}

bool IsServiceInstalled() {
  return AskServiceController("IsServiceInstalled", [](TServiceController& aController) { return aController.IsInstalled(); });
}

bool IsServiceRunning() {
  return AskServiceController("IsServiceRunning", [](TServiceController& aController) { return aController.IsRunning(); });
}

bool IsProxyRunning() { return ProxyMutexExists(kProxyRunningMutexName); }
bool IsProxyConnected() { return ProxyMutexExists(kProxyConnectedMutexName); }

}  // namespace fontlib
