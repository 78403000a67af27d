// The font operator as a host program sees it: IFontLibFontOperator, obtained
// from IZVFMSClient::GetInterface(GUID_FONTOPERATOR).
//
// A host builds an operation in a session (IFontLibFontOperatorRequest):
// BeginOperation names it, the Add calls collect the items it applies to, and
// EndOperation sends it to the service and returns its request id at once.
// The service's result comes later to the given callback, on one of the
// library's threads, with the same id and the callback's user data. Progress
// reports go to the feedback callback set with SetOnFeedback.
//
// A session can be used for any number of operations, but by one thread at a
// time. Items are either ids or names: when a session holds both, only the
// ids are sent.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// What an operation does (one byte; the values below).
using TFontOperation = uint8_t;
// Install the fonts.
inline constexpr TFontOperation foInstall = 0;
// Install the fonts unless similar fonts are installed.
inline constexpr TFontOperation foInstallSmart = 1;
// Load the fonts for the session.
inline constexpr TFontOperation foLoad = 2;
// Load the fonts until they are unloaded or the session ends.
inline constexpr TFontOperation foLoadTemp = 3;
// Uninstall (or unload) the fonts.
inline constexpr TFontOperation foUninstall = 4;
// Ignore the fonts from now on.
inline constexpr TFontOperation foIgnoreFromKM = 5;
// Delete the font files from the file system.
inline constexpr TFontOperation foDeleteFromFS = 6;
// Remove the fonts from the service's database.
inline constexpr TFontOperation foDeleteFromKM = 7;
// Both of the above.
inline constexpr TFontOperation foDeleteFromAll = 8;
// Delete the selected resources.
inline constexpr TFontOperation foDeleteSelRes = 9;
// Delete the selected resources, recursively.
inline constexpr TFontOperation foDeleteSelResRec = 10;
// Fix the registry issues given by id.
inline constexpr TFontOperation foRegistryFix = 11;
// Remove resources that have errors.
inline constexpr TFontOperation foRemoveErrRes = 12;
// Move the fonts.
inline constexpr TFontOperation foMoveFonts = 13;
// Move the fonts, recursively.
inline constexpr TFontOperation foMoveFontsRec = 14;
// Copy the fonts.
inline constexpr TFontOperation foCopyFonts = 15;
// Remove the fonts from a group.
inline constexpr TFontOperation foRemoveFromGroup = 16;
// Remove the fonts from a group, recursively.
inline constexpr TFontOperation foRemoveFromGroupRec = 17;

// The result of an operation: aResult is the service's result code.
using TFontOperatorReadyCallback = void(ZVF_STDCALL*)(void* aUserData, uint32_t aRequestId, uint32_t aResult);
// Progress of the service's operations: aData (valid only until the callback
// returns) is the service's progress report, passed on unchanged.
using TFontOperatorOnFeedback = void(ZVF_STDCALL*)(void* aUserData, const uint8_t* aData, uint32_t aDataSize);

// One operation being built (a session); reference counted, released by the host.
struct IFontLibFontOperatorRequest : IInterface {
  // Starts building aOperation; drops any items collected before.
  virtual void ZVF_STDCALL BeginOperation(TFontOperation aOperation) = 0;
  // Sends the operation with its items and empties the session; returns the
  // request id, or -1 (nothing sent) when no item was added or no connection
  // to the service is ready (the items then stay).
  virtual int32_t ZVF_STDCALL EndOperation(TFontOperatorReadyCallback aCallback, void* aUserData) = 0;
  // Drops the items collected; nothing is sent.
  virtual void ZVF_STDCALL AbortOperation() = 0;
  // Adds a font by its id.
  virtual void ZVF_STDCALL AddFontId(uint32_t aFontId) = 0;
  // Adds a font by its PostScript name (zero-terminated; copied).
  virtual void ZVF_STDCALL AddFontName(const WideChar* aName) = 0;
  // Adds a group by its id.
  virtual void ZVF_STDCALL AddGroupId(uint32_t aGroupId) = 0;
  // Adds a registry issue by its id.
  virtual void ZVF_STDCALL AddRegistryIssueId(uint32_t aIssueId) = 0;
  // Adds a font by its resource id.
  virtual void ZVF_STDCALL AddResourceId(uint32_t aResourceId) = 0;
  // Adds the fonts of a collection by its id.
  virtual void ZVF_STDCALL AddCollectionId(uint32_t aCollectionId) = 0;
  // Adds a group's font by id (alternately counted as one group and fonts, or groups and fonts).
  virtual void ZVF_STDCALL AddGroupFontId(uint32_t aId) = 0;
};

// Font operations (GUID_FONTOPERATOR).
struct IFontLibFontOperator : IInterface {
  // A new, empty session in *aRequest (one reference, the host's); true when
  // *aRequest was set.
  virtual bool ZVF_STDCALL CreateSession(IFontLibFontOperatorRequest** aRequest) = 0;
  // Sets the feedback callback and its user data, replacing earlier ones; a
  // null callback switches feedback off.
  virtual void ZVF_STDCALL SetOnFeedback(TFontOperatorOnFeedback aCallback, void* aUserData) = 0;
};
