// The view generator as a host program sees it: IFontLibViewGenerator,
// obtained from IZVFMSClient::GetInterface(GUID_VIEWGENERATOR).
//
// Every operation returns at once with a request id (the first of a node is
// 1), or 0 when no connection to the service is ready (nothing is sent and
// no callback comes); the service's answer comes later to aCallback, on one of the library's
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

// Views: the lists of fonts the service compiles (GUID_VIEWGENERATOR). Every
// operation returns the request id its answer will carry.
struct IFontLibViewGenerator : IInterface {
  // Compiles aSource under aName ("VCMP").
  virtual uint32_t ZVF_STDCALL CompileView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                           const WideChar* aName, const WideChar* aSource) = 0;
  // Deletes the saved view aName.
  virtual uint32_t ZVF_STDCALL DeleteView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                          const WideChar* aName) = 0;
  // The fonts that are active.
  virtual uint32_t ZVF_STDCALL RequestActiveView(TViewGeneratorReadyCallback aCallback, void* aUserData) = 0;
  // The fonts of group aGroupId (with its sub-groups when aRecursive).
  virtual uint32_t ZVF_STDCALL RequestGroupView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                                int32_t aGroupId, bool aRecursive) = 0;
  // The fonts of the saved view aName; names longer than 129 code units are
  // cut to their first 129.
  virtual uint32_t ZVF_STDCALL RequestNamedView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                                const WideChar* aName) = 0;
  // The saved views of section aSection.
  virtual uint32_t ZVF_STDCALL RequestViewList(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                               uint8_t aSection) = 0;
  // The source text of the saved view aName.
  virtual uint32_t ZVF_STDCALL RequestViewSource(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                                 const WideChar* aName) = 0;
  // The fonts whose resources have errors.
  virtual uint32_t ZVF_STDCALL RequestResErrorView(TViewGeneratorReadyCallback aCallback, void* aUserData) = 0;
  // Renames a saved view; sends "old name", a line feed, "new name" as one name.
  virtual uint32_t ZVF_STDCALL RenameView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                          const WideChar* aOldName, const WideChar* aNewName) = 0;
};
