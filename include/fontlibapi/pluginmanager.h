// The plug-in manager as a host program sees it: IFontLibPluginManager,
// obtained from IZVFMSClient::GetInterface(GUID_PLUGINMANAGER).
//
// Every operation returns a request id at once; the service answers each
// request once, later, to aCallback on one of the library's threads, with the
// same id and aUserData. The plug-in list is opaque to the library.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// The answer to a plug-in manager request: aData (valid only until the
// callback returns) holds the service's plug-in list.
using TOnPluginManagerListReady = void(ZVF_STDCALL*)(void* aUserData, uint32_t aRequestId, const uint8_t* aData,
                                                     uint32_t aDataSize);

// The service's plug-ins (GUID_PLUGINMANAGER); each answer carries the plug-in list.
struct IFontLibPluginManager : IInterface {
  // Asks for the plug-in list.
  virtual uint32_t ZVF_STDCALL RequestList(TOnPluginManagerListReady aCallback, void* aUserData) = 0;
  // Asks for plug-in aPluginId to be installed. In the three plug-in operations the
  // id comes first, before the callback and the user data.
  virtual uint32_t ZVF_STDCALL InstallPlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback,
                                             void* aUserData) = 0;
  // Asks for plug-in aPluginId to be uninstalled.
  virtual uint32_t ZVF_STDCALL UninstallPlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback,
                                               void* aUserData) = 0;
  // Asks for plug-in aPluginId to be updated.
  virtual uint32_t ZVF_STDCALL UpdatePlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback,
                                            void* aUserData) = 0;
};
