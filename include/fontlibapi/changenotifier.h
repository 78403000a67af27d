// The change notifier as a host program sees it: IFontLibChangeNotifier,
// obtained from IZVFMSClient::GetInterface(GUID_CHANGENOTIFIER).
//
// The node subscribes to the service's changes when it is created (the first
// GetInterface for its GUID), so a host asks for it once connected and ready;
// changes made before are not reported. The host sets one notifier (user data
// and callback) per kind of change; setting one again replaces it, a null
// callback switches the kind off. Notifiers run on the library's threads,
// possibly several at once; a notifier's user data always comes from the same
// Set call as its callback.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// Active fonts, libraries, the library manager, the plug-in manager, the tag manager.
using TChangeNotifyEvent = void(ZVF_STDCALL*)(void* aUserData);
// Groups and the registry fixer: two values whose meaning the service defines.
using TChangeNotifyValuesEvent = void(ZVF_STDCALL*)(void* aUserData, uint32_t aValue1, uint32_t aValue2);
// User data: the service's description of the change; valid only until the callback returns.
using TChangeNotifyDataEvent = void(ZVF_STDCALL*)(void* aUserData, const uint8_t* aData, uint32_t aSize);

// Notifiers for the service's changes (GUID_CHANGENOTIFIER), one per kind.
struct IFontLibChangeNotifier : IInterface {
  // The set of active fonts changed.
  virtual void ZVF_STDCALL SetActiveChangedNotifier(void* aUserData, TChangeNotifyEvent aCallback) = 0;
  // A library's content changed.
  virtual void ZVF_STDCALL SetLibraryChangedNotifier(void* aUserData, TChangeNotifyEvent aCallback) = 0;
  // Libraries were added, changed or removed.
  virtual void ZVF_STDCALL SetLibraryManagerChangedNotifier(void* aUserData, TChangeNotifyEvent aCallback) = 0;
  // Plug-ins were installed, uninstalled or updated.
  virtual void ZVF_STDCALL SetPluginManagerChangedNotifier(void* aUserData, TChangeNotifyEvent aCallback) = 0;
  // A group changed; two values from the service.
  virtual void ZVF_STDCALL SetGroupChangedNotifier(void* aUserData, TChangeNotifyValuesEvent aCallback) = 0;
  // Notes, ratings or tags of fonts changed; the service's description as data.
  virtual void ZVF_STDCALL SetUserDataChangedNotifier(void* aUserData, TChangeNotifyDataEvent aCallback) = 0;
  // The registry fixer's findings changed; two values from the service.
  virtual void ZVF_STDCALL SetRegistryFixerChangedNotifier(void* aUserData, TChangeNotifyValuesEvent aCallback) = 0;
  // The tags changed.
  virtual void ZVF_STDCALL SetTagManagerChangedNotifier(void* aUserData, TChangeNotifyEvent aCallback) = 0;
};
