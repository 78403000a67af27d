// The shutdown of the host guide, in a process of its own (finalization ends
// the library for the process): use a feature, Disconnect with a stop method
// that releases the client's last reference (the client is then destroyed by
// a thread of the library's own), wait for the stop method, FinalizeLibrary.
//
// The test hook holds the client's destructor, with the node registry in
// hand, until finalization has freed that registry (bounded: a finalization
// that waits for the destruction first never frees it while the destructor
// holds it). Under ASan a use after free ends the process with a report.
// Exit codes: 0 done; 2 a step failed; 3 a wait ran out.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "fontlib/client.h"
#include "fontlib/libraryinit.h"
#include "support/quiet_host.h"
#include "fontlibapi/settings.h"

namespace {

using THandOverPoint = TFontLibZVFMSClient::THandOverPoint;

// A one-shot flag with a bounded wait.
class TFlag {
 public:
  void Set() {
    std::lock_guard<std::mutex> guard(fLock);
    fSet = true;
    fChanged.notify_all();
  }
  bool Wait(std::chrono::milliseconds aBound) {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, aBound, [this] { return fSet; });
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fSet = false;  // guarded by fLock
};

TFlag gDestroying;     // the destructor reached the hook
TFlag gRegistryFreed;  // finalization freed the registry
TFlag gStopped;        // the stop method ran

void HandOver(THandOverPoint aPoint) {
  if (aPoint == THandOverPoint::hpDestroying) {
    gDestroying.Set();
    // Widens the window: long enough for a finalization that does not wait
    // to free the registry; a finalization that waits lets this run out.
    (void)gRegistryFreed.Wait(std::chrono::milliseconds(1000));
  } else {
    gRegistryFreed.Set();
  }
}

// The stop method releases the client's last reference, on the stop thread.
void ZVF_STDCALL ReleaseOnStop(uintptr_t aClient) {
  reinterpret_cast<IZVFMSClient*>(aClient)->Release();
  gStopped.Set();
}

}  // namespace

int main() {
  TFontLibZVFMSClient::SetHandOverHookForTests(&HandOver);
  TZVFMSAppInfo info{};
  info.Size = kZVFMSAppInfoSize;
  TQuietHost host;
  IZVFMSClient* client = nullptr;
  if (fontlib::GetClientInterface(&info, &host, &client) != kGetClientOk) return 2;
  IInterface* settings = nullptr;
  if (!client->GetInterface(GUID_SETTINGS, &settings)) return 2;
  settings->Release();  // the registry keeps the node until the client goes
  client->Disconnect(&ReleaseOnStop, reinterpret_cast<uintptr_t>(client));
  if (!gStopped.Wait(std::chrono::seconds(20))) return 3;
  if (!gDestroying.Wait(std::chrono::seconds(20))) return 3;
  fontlib::FinalizeLibrary();
  std::puts("zvf_e2e_destroy_finalize: done");
  return 0;
}
