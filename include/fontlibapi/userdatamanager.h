// The user data manager as a host program sees it: IFontLibUserDataManager,
// obtained from IZVFMSClient::GetInterface(GUID_USERDATAMANAGER).
//
// Two kinds of operation: messages (Send...), which send one command and
// expect no answer, and tag list requests, which return a request id at once
// and get one answer later to aCallback on one of the library's threads. The
// blocks (notes, ratings, tags, export and import parameters) are opaque to
// the library.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// aSetData is valid only until the callback returns.
using TTagListReadyCallback = void(ZVF_STDCALL*)(void* aUserData, uint32_t aRequestId, const uint8_t* aSetData,
                                                 uint32_t aSetSize);

// The user's own data about fonts: notes, ratings, tags, export and import
// (GUID_USERDATAMANAGER).
struct IFontLibUserDataManager : IInterface {
  // Messages (no answer): the block is sent unchanged as the whole payload.
  //@{
  virtual void ZVF_STDCALL SendNotes(const uint8_t* aData, uint32_t aSize) = 0;
  virtual void ZVF_STDCALL SendRating(int32_t aFontId, int32_t aRating) = 0;
  virtual void ZVF_STDCALL SendRatings(const uint8_t* aData, uint32_t aSize) = 0;
  virtual void ZVF_STDCALL SendRandomRatings() = 0;
  virtual void ZVF_STDCALL SendTags(const uint8_t* aData, uint32_t aSize) = 0;
  virtual void ZVF_STDCALL SendAddTags(const uint8_t* aData, uint32_t aSize) = 0;
  virtual void ZVF_STDCALL SendRemoveTags(const uint8_t* aData, uint32_t aSize) = 0;
  //@}
  // Tag list requests: each returns the request id its answer will carry;
  // aData, where there is one, is sent unchanged.
  //@{
  virtual uint32_t ZVF_STDCALL RequestTagList(TTagListReadyCallback aCallback, void* aUserData) = 0;
  virtual uint32_t ZVF_STDCALL RequestFontTagList(TTagListReadyCallback aCallback, void* aUserData) = 0;
  virtual uint32_t ZVF_STDCALL TagRequestD(TTagListReadyCallback aCallback, void* aUserData, const void* aData,
                                           int32_t aSize) = 0;
  virtual uint32_t ZVF_STDCALL TagRequestR(TTagListReadyCallback aCallback, void* aUserData, const void* aData,
                                           int32_t aSize) = 0;
  virtual uint32_t ZVF_STDCALL ListRequestCLUN(TTagListReadyCallback aCallback, void* aUserData) = 0;
  virtual uint32_t ZVF_STDCALL TagRequestN(TTagListReadyCallback aCallback, void* aUserData, const void* aData,
                                           int32_t aSize) = 0;
  virtual uint32_t ZVF_STDCALL TagRequestM(TTagListReadyCallback aCallback, void* aUserData, const void* aData,
                                           int32_t aSize) = 0;
  //@}
  // More messages (no answer): the block is sent unchanged.
  //@{
  virtual void ZVF_STDCALL SendSetTagsById(const uint8_t* aData, uint32_t aSize) = 0;
  virtual void ZVF_STDCALL SendAddTagsById(const uint8_t* aData, uint32_t aSize) = 0;
  virtual void ZVF_STDCALL SendDelTagsById(const uint8_t* aData, uint32_t aSize) = 0;
  virtual void ZVF_STDCALL SendExportRequest(const uint8_t* aData, uint32_t aSize) = 0;
  virtual void ZVF_STDCALL SendImportRequest(const uint8_t* aData, uint32_t aSize) = 0;
  //@}
};
