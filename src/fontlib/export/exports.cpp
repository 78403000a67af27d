// The seven exported functions of the shared library. Nothing escapes to the
// host: every export catches what the library raises.
#include <atomic>

#include "debug/exceptionrecorder.h"
#include "fontlib/client.h"
#include "fontlib/libraryinit.h"
#include "fontlib/proxyqueries.h"
#include "fontlibapi/fontlibapi.h"
#include "windows/services.h"

#if defined(_WIN32)
// Names stay unmangled so hosts can look them up by name; outside Windows, default visibility
// exports them even when symbols are hidden by default.
#define ZVF_EXPORT extern "C" __declspec(dllexport)
#else
#define ZVF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

ZVF_EXPORT int32_t ZVF_STDCALL GetClientInterface(PZVFMSAppInfo AppInfo, IFontLibClient* aLibClient,
                                                  IZVFMSClient** aClient) {
  return fontlib::GetClientInterface(AppInfo, aLibClient, aClient);
}

ZVF_EXPORT void ZVF_STDCALL FinalizeLibrary() { fontlib::FinalizeLibrary(); }

// These queries refresh the service controller first and return false when the controller is
// absent or the query raises.
ZVF_EXPORT bool ZVF_STDCALL IsServiceInstalled() { return fontlib::IsServiceInstalled(); }
ZVF_EXPORT bool ZVF_STDCALL IsServiceRunning() { return fontlib::IsServiceRunning(); }
// These two only check whether a named mutex exists and never initialize the library.
ZVF_EXPORT bool ZVF_STDCALL IsProxyRunning() { return fontlib::IsProxyRunning(); }
ZVF_EXPORT bool ZVF_STDCALL IsProxyConnected() { return fontlib::IsProxyConnected(); }
ZVF_EXPORT bool ZVF_STDCALL StartProxy() { return false; }
