// The view generator as a host program sees it: IFontLibViewGenerator,
// obtained from IZVFMSClient::GetInterface(GUID_VIEWGENERATOR).
//
// Every operation returns at once with a request id (the first of a node is
// 1); the service's answer comes later to aCallback, on one of the library's
// threads, with the same id and aUserData unchanged. Callbacks of different
// requests may run concurrently and in any order. A request that the service
// never answers gets no callback. Texts are zero-terminated UTF-16; a null
// pointer counts as an empty text.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// The three result blocks of a view, as the service sent them. The pointers
// are valid only until the callback returns.
using TViewGeneratorReadyCallback = void(ZVF_STDCALL*)(void* aUserData, uint32_t aViewID, const uint8_t* aSet1,
                                                       const uint8_t* aSet2, const uint8_t* aSet3, uint32_t aSet1Size,
                                                       uint32_t aSet2Size, uint32_t aSet3Size);

struct IFontLibViewGenerator : IInterface {
  // Compiles aSource under aName ("VCMP").
  virtual uint32_t ZVF_STDCALL CompileView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                           const WideChar* aName, const WideChar* aSource) = 0;
  virtual uint32_t ZVF_STDCALL DeleteView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                          const WideChar* aName) = 0;
  virtual uint32_t ZVF_STDCALL RequestActiveView(TViewGeneratorReadyCallback aCallback, void* aUserData) = 0;
  virtual uint32_t ZVF_STDCALL RequestGroupView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                                int32_t aGroupId, bool aRecursive) = 0;
  // Names longer than 129 code units are cut to their first 129.
  virtual uint32_t ZVF_STDCALL RequestNamedView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                                const WideChar* aName) = 0;
  virtual uint32_t ZVF_STDCALL RequestViewList(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                               uint8_t aSection) = 0;
  virtual uint32_t ZVF_STDCALL RequestViewSource(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                                 const WideChar* aName) = 0;
  virtual uint32_t ZVF_STDCALL RequestResErrorView(TViewGeneratorReadyCallback aCallback, void* aUserData) = 0;
  // Sends "old name", a line feed, "new name" as one name.
  virtual uint32_t ZVF_STDCALL RenameView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                          const WideChar* aOldName, const WideChar* aNewName) = 0;
};
