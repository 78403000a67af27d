// The library boundary for hosts that are not C++ (C, or a foreign-function
// interface): the same interfaces as fontlibapi.h and settings.h, spelled as
// structures of function pointers in vtable order.
// An interface pointer points at a structure whose first member is the
// pointer to its table (lpVtbl); every operation takes that interface pointer
// as its first argument. Operations and callbacks use the platform's standard
// calling convention (__stdcall on x86 Windows). Booleans are one byte.
// Include either this header or the C++ ones in one translation unit, not both.
#ifndef FONTLIBAPI_C_H
#define FONTLIBAPI_C_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "fontlibapi/version.h"
// The answer blocks' layouts and the header-only reader for them (no library
// function: the exports stay the seven below).
#include "fontlibapi/fontlibapi_blocks.h"

// The calling convention of every operation and callback.
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define ZVF_CALL __stdcall
#else
#define ZVF_CALL
#endif

// Marks the exported functions (their visibility on ELF platforms).
#if defined(_WIN32)
#define ZVF_C_API
#else
#define ZVF_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// A UTF-16 code unit.
#if defined(_WIN32)
typedef wchar_t zvf_wchar;
#else
typedef uint16_t zvf_wchar;
#endif

#pragma pack(push, 1)
// A 16-byte interface or registration identifier (TGUID).
typedef struct zvf_guid {
  uint32_t D1;    // first group
  uint16_t D2;    // second group
  uint16_t D3;    // third group
  uint8_t D4[8];  // last eight bytes
} zvf_guid;

// A four-part version number (TVersionRec).
typedef struct zvf_version {
  uint16_t Major;    // major version
  uint16_t Minor;    // minor version
  uint16_t Release;  // release number
  uint16_t Build;    // build number
} zvf_version;

// The application-info record passed to GetClientInterface (167 bytes).
typedef struct zvf_app_info {
  uint32_t Size;     // must be ZVF_APP_INFO_SIZE
  uint8_t Valid;     // ignored on input
  uint16_t Id[4];    // four-letter application identifier, no terminator
  zvf_version Version;  // the host program's version
  uint16_t Name[65]; // zero-terminated, zero-padded
  zvf_guid AppGUID;     // the host program's own identifier
} zvf_app_info;
#pragma pack(pop)

// The size of zvf_app_info: the value of its Size field.
#define ZVF_APP_INFO_SIZE 167u

#ifdef __cplusplus
static_assert(sizeof(zvf_guid) == 16, "zvf_guid is 16 bytes");
static_assert(sizeof(zvf_app_info) == ZVF_APP_INFO_SIZE, "zvf_app_info is 167 bytes");
#else
_Static_assert(sizeof(zvf_guid) == 16, "zvf_guid is 16 bytes");
_Static_assert(sizeof(zvf_app_info) == ZVF_APP_INFO_SIZE, "zvf_app_info is 167 bytes");
_Static_assert(offsetof(zvf_app_info, Name) == 21, "zvf_app_info.Name at 21");
_Static_assert(offsetof(zvf_app_info, AppGUID) == 151, "zvf_app_info.AppGUID at 151");
#endif

// Result codes: QueryInterface, GetClientInterface (ZVF_GET_CLIENT_*) and
// Connect (ZVF_CONNECT_*), as kS_OK, kGetClient* and kConnect* in fontlibapi.h.
//@{
#define ZVF_S_OK 0
#define ZVF_E_NOINTERFACE ((int32_t)0x80004002u)

#define ZVF_GET_CLIENT_OK 0
#define ZVF_GET_CLIENT_EXISTS 1
#define ZVF_GET_CLIENT_BAD_ARGUMENT 2
#define ZVF_GET_CLIENT_EXCEPTION 4

#define ZVF_CONNECT_OK 0
#define ZVF_CONNECT_NOT_INSTALLED 256
#define ZVF_CONNECT_NOT_RUNNING 257
#define ZVF_CONNECT_NO_PIPE 258
#define ZVF_CONNECT_EXCEPTION 0x7FFFFFFF
//@}

// The root interface: QueryInterface, AddRef, Release.
typedef struct zvf_interface zvf_interface;  // see struct zvf_interface
// The table of the root interface (IInterface).
typedef struct zvf_interface_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_interface* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_interface* self);
  uint32_t(ZVF_CALL* Release)(zvf_interface* self);
  //@}
} zvf_interface_vtbl;
// Any interface, seen as the root interface.
struct zvf_interface {
  const zvf_interface_vtbl* lpVtbl;  // the interface's table
};

// Disconnect's completion callback; runs on the library's stop thread.
typedef void(ZVF_CALL* zvf_stop_method)(uintptr_t user_data);

// IZVFMSClient: implemented by the library, obtained from GetClientInterface.
typedef struct zvf_client zvf_client;  // see struct zvf_client
// The table of IZVFMSClient.
typedef struct zvf_client_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_client* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_client* self);
  uint32_t(ZVF_CALL* Release)(zvf_client* self);
  // The feature interface registered under guid, with a reference for the caller.
  bool(ZVF_CALL* GetInterface)(zvf_client* self, const zvf_guid* guid, zvf_interface** intf);
  bool(ZVF_CALL* HasInterface)(zvf_client* self, const zvf_guid* guid);
  int32_t(ZVF_CALL* Connect)(zvf_client* self); // one of ZVF_CONNECT_*
  int32_t(ZVF_CALL* Disconnect)(zvf_client* self, zvf_stop_method stop_method, uintptr_t user_data);
  void(ZVF_CALL* ForceCrash)(zvf_client* self);
  //@}
} zvf_client_vtbl;
// The library's client (IZVFMSClient).
struct zvf_client {
  const zvf_client_vtbl* lpVtbl;  // the interface's table
};

// IFontLibClient: implemented by the host; called on the library's threads.
typedef struct zvf_host zvf_host;  // see struct zvf_host
// The table of IFontLibClient, filled in by the host.
typedef struct zvf_host_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_host* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_host* self);
  uint32_t(ZVF_CALL* Release)(zvf_host* self);
  void(ZVF_CALL* Reserved)(zvf_host* self); // never called
  void(ZVF_CALL* OnConnected)(zvf_host* self);
  void(ZVF_CALL* OnReady)(zvf_host* self);
  void(ZVF_CALL* OnDisconnected)(zvf_host* self);
  void(ZVF_CALL* OnServiceStarting)(zvf_host* self);
  void(ZVF_CALL* OnServiceStopping)(zvf_host* self);
  void(ZVF_CALL* OnFatalError)(zvf_host* self, int32_t err_code, const zvf_wchar* msg, int32_t msg_length);
  //@}
} zvf_host_vtbl;
// The host's notification interface (IFontLibClient).
struct zvf_host {
  const zvf_host_vtbl* lpVtbl;  // the host's table
};

// IFontLibSettings (GUID_SETTINGS); see settings.h for what each operation does.
// Called after local settings changes were shipped (TSettingsChangedCallback).
typedef void(ZVF_CALL* zvf_settings_changed)(void* user_data);
typedef struct zvf_settings zvf_settings;  // see struct zvf_settings
// The table of IFontLibSettings.
typedef struct zvf_settings_vtbl {
  // The operations in vtable order; each takes the interface pointer first.
  //@{
  int32_t(ZVF_CALL* QueryInterface)(zvf_settings* self, const zvf_guid* iid, void** object);
  uint32_t(ZVF_CALL* AddRef)(zvf_settings* self);
  uint32_t(ZVF_CALL* Release)(zvf_settings* self);
  void(ZVF_CALL* Load)(zvf_settings* self);
  bool(ZVF_CALL* Loaded)(zvf_settings* self);
  bool(ZVF_CALL* AddChangedCallback)(zvf_settings* self, zvf_settings_changed callback, void* user_data);
  bool(ZVF_CALL* RemoveChangedCallback)(zvf_settings* self, zvf_settings_changed callback, void* user_data);
  bool(ZVF_CALL* GetNotificationsEnabled)(zvf_settings* self);
  void(ZVF_CALL* SetNotificationsEnabled)(zvf_settings* self, bool value);
  void(ZVF_CALL* BeginUpdate)(zvf_settings* self);
  void(ZVF_CALL* EndUpdate)(zvf_settings* self);
  bool(ZVF_CALL* SectionExists)(zvf_settings* self, const zvf_wchar* section);
  void(ZVF_CALL* DeleteSection)(zvf_settings* self, const zvf_wchar* section);
  void(ZVF_CALL* Flush)(zvf_settings* self);
  bool(ZVF_CALL* ReadBool)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name, bool def);
  double(ZVF_CALL* ReadFloat)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name, double def);
  int32_t(ZVF_CALL* ReadInteger)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name, int32_t def);
  int64_t(ZVF_CALL* ReadInt64)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name, int64_t def);
  int32_t(ZVF_CALL* ReadString)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name,
                                const zvf_wchar* def, zvf_wchar* buffer, int32_t buffer_length);
  bool(ZVF_CALL* ReadBoolEx)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name, bool* value);
  bool(ZVF_CALL* ReadFloatEx)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name, double* value);
  bool(ZVF_CALL* ReadIntegerEx)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name, int32_t* value);
  bool(ZVF_CALL* ReadInt64Ex)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name, int64_t* value);
  bool(ZVF_CALL* ReadStringEx)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name,
                               zvf_wchar* buffer, int32_t* length);
  void(ZVF_CALL* WriteBool)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name, bool value);
  void(ZVF_CALL* WriteInteger)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name, int32_t value);
  void(ZVF_CALL* WriteString)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name,
                              const zvf_wchar* value, int32_t length);
  void(ZVF_CALL* WriteInt64)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name, int64_t value);
  void(ZVF_CALL* WriteFloat)(zvf_settings* self, const zvf_wchar* section, const zvf_wchar* name, double value);
  //@}
} zvf_settings_vtbl;
// The settings feature (IFontLibSettings).
struct zvf_settings {
  const zvf_settings_vtbl* lpVtbl;  // the interface's table
};

// Defines a registration GUID constant.
#define ZVF_DEFINE_GUID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  static const zvf_guid name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}
// The root interface's identifier and the feature registration GUIDs (each
// spells its name in ASCII), as in fontlibapi.h.
//@{
ZVF_DEFINE_GUID(ZVF_IID_IINTERFACE, 0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
ZVF_DEFINE_GUID(ZVF_GUID_SETTINGS, 0x53455454, 0x494E, 0x4753, 0, 0, 0, 0, 0, 0, 0, 0);
ZVF_DEFINE_GUID(ZVF_GUID_VIEWGENERATOR, 0x56494557, 0x4745, 0x4E45, 0x52, 0x41, 0x54, 0x4F, 0x52, 0, 0, 0);
ZVF_DEFINE_GUID(ZVF_GUID_PREVIEWGENERATOR, 0x50524556, 0x4945, 0x5747, 0x45, 0x4E, 0x45, 0x52, 0x41, 0x54, 0x4F, 0x52);
ZVF_DEFINE_GUID(ZVF_GUID_SUMMARYGENERATOR, 0x53554D4D, 0x4152, 0x5947, 0x45, 0x4E, 0x45, 0x52, 0x41, 0x54, 0x4F, 0x52);
ZVF_DEFINE_GUID(ZVF_GUID_GROUPMANAGER, 0x47524F55, 0x504D, 0x414E, 0x41, 0x47, 0x45, 0x52, 0, 0, 0, 0);
ZVF_DEFINE_GUID(ZVF_GUID_USERDATAMANAGER, 0x55534552, 0x4441, 0x5441, 0x4D, 0x41, 0x4E, 0x41, 0x47, 0x45, 0x52, 0);
ZVF_DEFINE_GUID(ZVF_GUID_LIBRARYMANAGER, 0x4C494252, 0x4152, 0x594D, 0x41, 0x4E, 0x41, 0x47, 0x45, 0x52, 0, 0);
ZVF_DEFINE_GUID(ZVF_GUID_PLUGINMANAGER, 0x504C5547, 0x494E, 0x4D41, 0x4E, 0x41, 0x47, 0x45, 0x52, 0, 0, 0);
ZVF_DEFINE_GUID(ZVF_GUID_CYCLEMANAGER, 0x4359434C, 0x454D, 0x414E, 0x41, 0x47, 0x45, 0x52, 0, 0, 0, 0);
ZVF_DEFINE_GUID(ZVF_GUID_REGISTRYFIXER, 0x52454749, 0x5354, 0x5259, 0x46, 0x49, 0x58, 0x45, 0x52, 0, 0, 0);
ZVF_DEFINE_GUID(ZVF_GUID_IGNOREDFONTS, 0x49474E4F, 0x5245, 0x4446, 0x4F, 0x4E, 0x54, 0x53, 0, 0, 0, 0);
ZVF_DEFINE_GUID(ZVF_GUID_CHANGENOTIFIER, 0x4348414E, 0x4745, 0x4E4F, 0x54, 0x49, 0x46, 0x49, 0x45, 0x52, 0, 0);
ZVF_DEFINE_GUID(ZVF_GUID_FONTSTATMONITOR, 0x464F4E54, 0x5354, 0x4154, 0x4D, 0x4F, 0x4E, 0x49, 0x54, 0x4F, 0x52, 0);
ZVF_DEFINE_GUID(ZVF_GUID_FONTOPERATOR, 0x464F4E54, 0x4F50, 0x4552, 0x41, 0x54, 0x4F, 0x52, 0, 0, 0, 0);
ZVF_DEFINE_GUID(ZVF_GUID_UNCLOCATOR, 0x554E434C, 0x4F43, 0x4154, 0x4F, 0x52, 0, 0, 0, 0, 0, 0);
//@}

// The feature interfaces (views, previews, summaries, groups, user data,
// libraries, plug-ins, cycles, registry fixer, ignored fonts, change notifier).
#include "fontlibapi/fontlibapi_c_features.h"

// The exported functions: pointer types for a host that loads the library at
// run time, declarations for one that links it.
// The exports as pointer types, and the exports themselves (documented in fontlibapi.h).
//@{
typedef int32_t(ZVF_CALL* zvf_get_client_interface_fn)(zvf_app_info* app_info, zvf_host* host, zvf_client** client);
typedef void(ZVF_CALL* zvf_finalize_library_fn)(void);
typedef bool(ZVF_CALL* zvf_bool_query_fn)(void);

ZVF_C_API int32_t ZVF_CALL GetClientInterface(zvf_app_info* app_info, zvf_host* host, zvf_client** client);
ZVF_C_API void ZVF_CALL FinalizeLibrary(void);
ZVF_C_API bool ZVF_CALL IsServiceInstalled(void);
ZVF_C_API bool ZVF_CALL IsServiceRunning(void);
ZVF_C_API bool ZVF_CALL IsProxyRunning(void);
ZVF_C_API bool ZVF_CALL IsProxyConnected(void);
ZVF_C_API bool ZVF_CALL StartProxy(void);
//@}

#ifdef __cplusplus
}
#endif

#endif /* FONTLIBAPI_C_H */
