// A host that loads the shared library at run time, as a plug-in host does,
// uses it the way a new host would, and leaves in one of three ways.
//   zvf_unload_host <marker> <exit|free|finalize> <library path>
// Every way: GetClientInterface, Connect (whatever it answers), Disconnect
// with a stop method (waited for), Release. Then
//   exit      return from main without FinalizeLibrary
//   free      FreeLibrary / dlclose without FinalizeLibrary, then return
//   finalize  FinalizeLibrary, FreeLibrary / dlclose, then return
// <marker> is only there to be found in an error report ("Param 1").
// Exit codes: 0 the host reached its end; 2 bad arguments; 3 the library or
// an export is missing; 4 GetClientInterface failed; 5 no stop method call.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/quiet_host.h"
#include "fontlibapi/fontlibapi.h"
#include "platform/dynlib.h"
#include "platform/platform.h"

namespace {

void ZVF_STDCALL StopMethod(uintptr_t aUserData) { platform::EventSet(reinterpret_cast<platform::Handle>(aUserData)); }

TZVFMSAppInfo AppInfo() {
  TZVFMSAppInfo info;
  std::memset(&info, 0, sizeof(info));
  info.Size = kZVFMSAppInfoSize;
  std::memcpy(info.Id, u"UNLD", sizeof(info.Id));
  const char16_t name[] = u"Unload host";
  std::memcpy(info.Name, name, sizeof(name));
  return info;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string mode = argv[2];
  if (mode != "exit" && mode != "free" && mode != "finalize") return 2;
  std::string error;
  platform::DynLib* library = platform::DynLibLoad(argv[3], error);
  if (library == nullptr) {
    std::fprintf(stderr, "zvf_unload_host: %s\n", error.c_str());
    return 3;
  }
  const auto getClientInterface =
      reinterpret_cast<TGetClientInterface>(platform::DynLibSymbol(library, "GetClientInterface"));
  const auto finalizeLibrary = reinterpret_cast<TFinalizeLibrary>(platform::DynLibSymbol(library, "FinalizeLibrary"));
  if (getClientInterface == nullptr || finalizeLibrary == nullptr) return 3;

  TQuietHost host;
  TZVFMSAppInfo info = AppInfo();
  IZVFMSClient* client = nullptr;
  if (getClientInterface(&info, &host, &client) != 0 || client == nullptr) return 4;
  client->Connect();
  const platform::Handle stopped = platform::EventCreate(true, false);
  client->Disconnect(&StopMethod, reinterpret_cast<uintptr_t>(stopped));
  const bool stopCalled = platform::WaitOne(stopped, 60000) == platform::kWaitObject0;
  platform::HandleClose(stopped);
  client->Release();
  if (!stopCalled) return 5;

  if (mode == "finalize") finalizeLibrary();
  if (mode != "exit") platform::DynLibFree(library);
  std::printf("zvf_unload_host: %s done\n", mode.c_str());
  return 0;
}
