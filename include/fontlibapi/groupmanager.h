// The group manager as a host program sees it: IFontLibGroupManager, obtained
// from IZVFMSClient::GetInterface(GUID_GROUPMANAGER).
//
// Every operation returns a request id at once; the service answers each
// request once, later, to aCallback on one of the library's threads, with the
// same id and aUserData. The blocks (group descriptions, font lists, the
// group list) are opaque to the library: a null aData or a zero aSize copies
// nothing, and a null aData with a non-zero size sends that many zero bytes.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// aSetData is valid only until the callback returns.
using TGroupListReadyCallback = void(ZVF_STDCALL*)(void* aUserData, uint32_t aRequestId, const uint8_t* aSetData,
                                                   uint32_t aSetSize);

// The user's font groups (GUID_GROUPMANAGER). Each operation returns the
// request id its answer will carry.
struct IFontLibGroupManager : IInterface {
  // Adds the group described by aData.
  virtual uint32_t ZVF_STDCALL AddGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData,
                                        int32_t aSize) = 0;
  // Deletes group aGroupId.
  virtual uint32_t ZVF_STDCALL DelGroup(TGroupListReadyCallback aCallback, void* aUserData, uint32_t aGroupId) = 0;
  // Changes the group described by aData.
  virtual uint32_t ZVF_STDCALL ModGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData,
                                        int32_t aSize) = 0;
  // Moves group aSourceId under aDestId; aOption is passed to the service unchanged.
  virtual uint32_t ZVF_STDCALL MoveGroup(TGroupListReadyCallback aCallback, void* aUserData, int32_t aSourceId,
                                         int32_t aDestId, uint8_t aOption) = 0;
  // Adds the fonts listed in aData to a group.
  virtual uint32_t ZVF_STDCALL AddToGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData,
                                          int32_t aSize) = 0;
  // Moves the fonts listed in aData to another group.
  virtual uint32_t ZVF_STDCALL MovToGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData,
                                          int32_t aSize) = 0;
  // Removes the fonts listed in aData from a group.
  virtual uint32_t ZVF_STDCALL DelFromGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData,
                                            int32_t aSize) = 0;
  // Asks for the list of groups.
  virtual uint32_t ZVF_STDCALL RequestList(TGroupListReadyCallback aCallback, void* aUserData) = 0;
};
