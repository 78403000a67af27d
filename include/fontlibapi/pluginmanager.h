// The plug-in manager as a host program sees it: IFontLibPluginManager,
// obtained from IZVFMSClient::GetInterface(GUID_PLUGINMANAGER).
//
// Every operation returns a request id at once; the service answers each
// request once, later, to aCallback on one of the library's threads, with the
// same id and aUserData. The plug-in list is opaque to the library.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// aData is valid only until the callback returns.
using TOnPluginManagerListReady = void(ZVF_STDCALL*)(void* aUserData, uint32_t aRequestId, const uint8_t* aData,
                                                     uint32_t aDataSize);

struct IFontLibPluginManager : IInterface {
  virtual uint32_t ZVF_STDCALL RequestList(TOnPluginManagerListReady aCallback, void* aUserData) = 0;
  // The plug-in id comes first, before the callback and the user data.
  virtual uint32_t ZVF_STDCALL InstallPlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback,
                                             void* aUserData) = 0;
  virtual uint32_t ZVF_STDCALL UninstallPlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback,
                                               void* aUserData) = 0;
  virtual uint32_t ZVF_STDCALL UpdatePlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback,
                                            void* aUserData) = 0;
};
