#include "fontlib/libraryinit.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "debug/exceptionrecorder.h"
#include "debug/logging.h"
#include "debug/trace.h"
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
// A failure is recorded at the library's initialisation, not here: this runs
// while the library loads (on Windows under the loader lock), where writing a
// report (shell folders, the version resource) must not happen.
struct TLibraryPresence {
  TLibraryPresence() {
    try {
      fMutex = new TNamedMutex(u"Global\\{2A44BC8A-A241-438A-8D76-56616E6CBC40}");
    } catch (...) {
      fFailure = std::current_exception();
    }
  }
  ~TLibraryPresence() { delete fMutex; }
  TNamedMutex* fMutex = nullptr;
  // Set while loading; read and cleared once by the first EnsureInitialized
  // (gNeedsInit hands it to exactly one thread).
  std::exception_ptr fFailure;
};
TLibraryPresence gPresence;

void RecordPresenceFailure() noexcept {
  std::exception_ptr failure = std::move(gPresence.fFailure);
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    exceptionrecorder::HandleCaughtException(e, "Library presence mutex");
  } catch (...) {
  }
}

// The exports' trace texts, to the log client (which the first of them
// starts): under the tag "DLLExports", registered on first use, or untagged.
// Never raises into the host (after FinalizeLibrary the client is gone).
void LogExport(std::string_view aText, bool aTagged = true) noexcept {
  try {
    static const uint32_t sExportsTag = TLogCollector::RegLogTag("DLLExports");
    TLogCollector::LogString(aText, aTagged ? sExportsTag : 0);
  } catch (...) {
  }
}

uint32_t Low32(const void* aPointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(aPointer)); }

}  // namespace

void EnsureInitialized() {
  if (gNeedsInit.exchange(false)) {
    RecordPresenceFailure();
    fontlib::Guarded("Initialize", [] { TUnitInitializer::Initialize(); });
  }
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
        if (trace::Enabled()) {
          LogExport(SafeFormat("GetClientInterface (%.8x, %.8x, %.8x)", Low32(aAppInfo), Low32(aLibClient), 0));
        }
        if (TFontLibZVFMSClient::Current() != nullptr) {
          LogExport("GetClientInterface: Client already exists", false);
          return kGetClientExists;
        }
        if (aAppInfo == nullptr) {
          LogExport("GetClientInterface: AppInfo is not assigned!", false);
          return kGetClientBadArgument;
        }
        if (aAppInfo->Size != kZVFMSAppInfoSize) {
          LogExport("GetClientInterface: AppInfo size does not match required size!", false);
          return kGetClientBadArgument;
        }
        if (aLibClient == nullptr || aClient == nullptr) {
          LogExport("GetClientInterface: aLibClient is not assigned", false);
          return kGetClientBadArgument;
        }
        LogExport("Creating client!", false);
        auto* client = new TFontLibZVFMSClient(*aAppInfo, aLibClient);
        client->AddRef();
        *aClient = client->AsClient();
        return kGetClientOk;
      },
      TBoundaryRecord::brStored);
  if (result != kGetClientOk && aClient != nullptr) *aClient = nullptr;
  return result;
}

void FinalizeLibrary() {
  LogExport("FinalizeLibrary");
  Guarded("FinalizeLibrary", [] { TUnitInitializer::Finalize(); }, TBoundaryRecord::brStored);
}

// The controller's fresh view of the service; false when it cannot be had.
template <class Query>
bool AskServiceController(std::string_view aWhere, Query aQuery) {
  return Guarded(aWhere, false, [&] {
    EnsureInitialized();
    LogExport(aWhere);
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

bool IsProxyRunning() {
  LogExport("IsProxyRunning");
  return ProxyMutexExists(kProxyRunningMutexName);
}

bool IsProxyConnected() {
  LogExport("IsProxyConnected");
  return ProxyMutexExists(kProxyConnectedMutexName);
}

}  // namespace fontlib
