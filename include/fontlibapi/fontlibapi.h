// The library boundary as a host program sees it: the client interface, the
// host's notification interface, the Disconnect callback, the feature
// registration GUIDs and the exported functions; through version.h, the
// library's version and the file a host loads at run time.
//
// Every interface operation and callback uses the platform's standard calling
// convention (__stdcall on x86 Windows). Booleans are one byte (0 or 1).
#pragma once

#include <cstdint>

#include "fontlibapi/appinfo.h"
#include "fontlibapi/interfaces_base.h"
#include "fontlibapi/version.h"

// UTF-16 code unit at the boundary.
#ifdef _WIN32
using WideChar = wchar_t;
#else
using WideChar = char16_t;
#endif
static_assert(sizeof(WideChar) == 2, "WideChar is a UTF-16 code unit");

// The host's completion callback for Disconnect; runs on the library's stop thread.
using TThunkMethod = void(ZVF_STDCALL*)(uintptr_t aUserData);

// A stop method with its user data, as the library keeps it.
struct TThunkRec {
  TThunkMethod fMethod = nullptr;  // may be null: nothing is called
  uintptr_t fUserData = 0;         // passed to fMethod
  // Calls fMethod(fUserData) when there is a method.
  void operator()() const {
    if (fMethod != nullptr) fMethod(fUserData);
  }
};

// Implemented by the library; obtained from GetClientInterface only (it has
// no interface GUID of its own).
struct IZVFMSClient : IInterface {
  // The feature interface registered under aGuid (created on first request and
  // shared afterwards); false, aIntf untouched, for an unknown GUID.
  virtual bool ZVF_STDCALL GetInterface(const TGUID& aGuid, IInterface** aIntf) = 0;
  // True when a feature is registered under aGuid (nothing is created).
  virtual bool ZVF_STDCALL HasInterface(const TGUID& aGuid) = 0;
  // One of the kConnect* results below.
  virtual int32_t ZVF_STDCALL Connect() = 0;
  // Stops the connection asynchronously; aStopMethod(aUserData) is called on
  // the library's stop thread when done. Returns 0.
  virtual int32_t ZVF_STDCALL Disconnect(TThunkMethod aStopMethod, uintptr_t aUserData) = 0;
  // Raises an access violation on a library thread (tests of crash reporting).
  virtual void ZVF_STDCALL ForceCrash() = 0;
};

// Implemented by the host; called on the library's threads.
struct IFontLibClient : IInterface {
  virtual void ZVF_STDCALL Reserved() = 0;  // never called by the library
  // The pipe is open and the handshake has completed.
  virtual void ZVF_STDCALL OnConnected() = 0;
  // The service accepted the host: features may be used.
  virtual void ZVF_STDCALL OnReady() = 0;
  // The connection has ended.
  virtual void ZVF_STDCALL OnDisconnected() = 0;
  // The service is still starting; connect again later.
  virtual void ZVF_STDCALL OnServiceStarting() = 0;
  // The service is stopping.
  virtual void ZVF_STDCALL OnServiceStopping() = 0;
  // The service refused the host or failed: aErrCode with aMsgLength code
  // units of text at aMsg (not terminated).
  virtual void ZVF_STDCALL OnFatalError(int32_t aErrCode, const WideChar* aMsg, int32_t aMsgLength) = 0;
};

// Feature registration GUIDs, for IZVFMSClient::GetInterface: each spells
// its feature's name in ASCII.
//@{
inline constexpr TGUID GUID_VIEWGENERATOR = {0x56494557, 0x4745, 0x4E45, {0x52, 0x41, 0x54, 0x4F, 0x52, 0x00, 0x00, 0x00}};
inline constexpr TGUID GUID_SETTINGS = {0x53455454, 0x494E, 0x4753, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr TGUID GUID_PREVIEWGENERATOR = {0x50524556, 0x4945, 0x5747, {0x45, 0x4E, 0x45, 0x52, 0x41, 0x54, 0x4F, 0x52}};
inline constexpr TGUID GUID_PLUGINMANAGER = {0x504C5547, 0x494E, 0x4D41, {0x4E, 0x41, 0x47, 0x45, 0x52, 0x00, 0x00, 0x00}};
inline constexpr TGUID GUID_CYCLEMANAGER = {0x4359434C, 0x454D, 0x414E, {0x41, 0x47, 0x45, 0x52, 0x00, 0x00, 0x00, 0x00}};
inline constexpr TGUID GUID_USERDATAMANAGER = {0x55534552, 0x4441, 0x5441, {0x4D, 0x41, 0x4E, 0x41, 0x47, 0x45, 0x52, 0x00}};
inline constexpr TGUID GUID_GROUPMANAGER = {0x47524F55, 0x504D, 0x414E, {0x41, 0x47, 0x45, 0x52, 0x00, 0x00, 0x00, 0x00}};
inline constexpr TGUID GUID_FONTSTATMONITOR = {0x464F4E54, 0x5354, 0x4154, {0x4D, 0x4F, 0x4E, 0x49, 0x54, 0x4F, 0x52, 0x00}};
inline constexpr TGUID GUID_FONTOPERATOR = {0x464F4E54, 0x4F50, 0x4552, {0x41, 0x54, 0x4F, 0x52, 0x00, 0x00, 0x00, 0x00}};
inline constexpr TGUID GUID_SUMMARYGENERATOR = {0x53554D4D, 0x4152, 0x5947, {0x45, 0x4E, 0x45, 0x52, 0x41, 0x54, 0x4F, 0x52}};
inline constexpr TGUID GUID_CHANGENOTIFIER = {0x4348414E, 0x4745, 0x4E4F, {0x54, 0x49, 0x46, 0x49, 0x45, 0x52, 0x00, 0x00}};
inline constexpr TGUID GUID_UNCLOCATOR = {0x554E434C, 0x4F43, 0x4154, {0x4F, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr TGUID GUID_LIBRARYMANAGER = {0x4C494252, 0x4152, 0x594D, {0x41, 0x4E, 0x41, 0x47, 0x45, 0x52, 0x00, 0x00}};
inline constexpr TGUID GUID_REGISTRYFIXER = {0x52454749, 0x5354, 0x5259, {0x46, 0x49, 0x58, 0x45, 0x52, 0x00, 0x00, 0x00}};
inline constexpr TGUID GUID_IGNOREDFONTS = {0x49474E4F, 0x5245, 0x4446, {0x4F, 0x4E, 0x54, 0x53, 0x00, 0x00, 0x00, 0x00}};
//@}

// GetClientInterface results.
inline constexpr int32_t kGetClientOk = 0;           // *aClient holds the client
inline constexpr int32_t kGetClientExists = 1;       // this process already has its client
inline constexpr int32_t kGetClientBadArgument = 2;  // a null argument or a wrong record size
inline constexpr int32_t kGetClientException = 4;    // something went wrong inside the library

// IZVFMSClient::Connect results.
inline constexpr int32_t kConnectOk = 0;               // pipe opened; handshake and acceptance follow
inline constexpr int32_t kConnectNotInstalled = 256;   // the service is not installed
inline constexpr int32_t kConnectNotRunning = 257;     // installed but not running
inline constexpr int32_t kConnectNoPipe = 258;         // the service's pipe could not be opened
inline constexpr int32_t kConnectException = 0x7FFFFFFF;  // anything else went wrong

// The exported functions, by their plain names: as pointer types for a host
// that loads the library at run time, and as declarations for a host that
// links it (find_package(zvfontlib) or pkg-config).
extern "C" {
// GetClientInterface as a pointer.
using TGetClientInterface = int32_t(ZVF_STDCALL*)(PZVFMSAppInfo AppInfo, IFontLibClient* aLibClient, IZVFMSClient** aClient);
// FinalizeLibrary as a pointer.
using TFinalizeLibrary = void(ZVF_STDCALL*)();
// The five yes/no queries as pointers.
using TBoolQuery = bool(ZVF_STDCALL*)();

// Marks the exported functions (their visibility on ELF platforms).
#if defined(_WIN32)
#define ZVF_API
#else
#define ZVF_API __attribute__((visibility("default")))
#endif
// One of the kGetClient* results; on kGetClientOk *aClient holds the process's
// one client with a reference for the caller. aLibClient receives the
// connection's notifications on the library's threads.
ZVF_API int32_t ZVF_STDCALL GetClientInterface(PZVFMSAppInfo AppInfo, IFontLibClient* aLibClient,
                                               IZVFMSClient** aClient);
// Ends everything the library started; call once, after the last Release.
ZVF_API void ZVF_STDCALL FinalizeLibrary();
// True when the service is installed on this machine.
ZVF_API bool ZVF_STDCALL IsServiceInstalled();
// True when the service is running.
ZVF_API bool ZVF_STDCALL IsServiceRunning();
// True when the proxy program of this session is running.
ZVF_API bool ZVF_STDCALL IsProxyRunning();
// True when the proxy program is connected to the service.
ZVF_API bool ZVF_STDCALL IsProxyConnected();
// Starts the proxy program; this library never does and returns false.
ZVF_API bool ZVF_STDCALL StartProxy();
}
