// The library manager as a host program sees it: IFontLibLibraryManager,
// obtained from IZVFMSClient::GetInterface(GUID_LIBRARYMANAGER).
//
// Requests return a request id at once; the service's answer comes later to
// aCallback on one of the library's threads, with the same id and aUserData.
// ConvertToGroups is a message: no request, no answer. Entry descriptions and
// the list are opaque to the library.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// aData is valid only until the callback returns.
using TOnLibraryManagerListReady = void(ZVF_STDCALL*)(void* aUserData, uint32_t aRequestId, const uint8_t* aData,
                                                      uint32_t aDataSize);

// The font libraries the service manages (GUID_LIBRARYMANAGER). Requests
// return the id their answer (the list) will carry.
struct IFontLibLibraryManager : IInterface {
  // Asks for the list of libraries.
  virtual uint32_t ZVF_STDCALL RequestList(TOnLibraryManagerListReady aCallback, void* aUserData) = 0;
  // Adds the library described by aData.
  virtual uint32_t ZVF_STDCALL AddEntry(TOnLibraryManagerListReady aCallback, void* aUserData, const void* aData,
                                        int32_t aSize) = 0;
  // Removes library aEntryId.
  virtual uint32_t ZVF_STDCALL RemoveEntry(TOnLibraryManagerListReady aCallback, void* aUserData,
                                           int32_t aEntryId) = 0;
  // Refreshes library aEntryId (-1: every entry).
  virtual uint32_t ZVF_STDCALL RefreshEntry(TOnLibraryManagerListReady aCallback, void* aUserData,
                                            int32_t aEntryId) = 0;
  // Refreshes every library.
  virtual uint32_t ZVF_STDCALL RefreshAll(TOnLibraryManagerListReady aCallback, void* aUserData) = 0;
  // Turns library aEntryId into groups (a message: no answer).
  virtual void ZVF_STDCALL ConvertToGroups(int32_t aEntryId) = 0;
  // Changes the library described by aData.
  virtual uint32_t ZVF_STDCALL ModifyEntry(TOnLibraryManagerListReady aCallback, void* aUserData, const void* aData,
                                           int32_t aSize) = 0;
};
