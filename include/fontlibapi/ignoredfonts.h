// The ignored fonts as a host program sees them: IFontLibIgnoredFonts,
// obtained from IZVFMSClient::GetInterface(GUID_IGNOREDFONTS).
//
// Both operations return a request id at once; the service answers each
// later, to aCallback on one of the library's threads, with the same id and
// aUserData. The list and the items given to UnIgnoreItems are opaque to the
// library: a null aData or a zero aSize copies nothing, and a null aData with
// a non-zero size sends that many zero bytes. A negative aSize is refused (the
// operation returns 0, which is never a request id).
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// The answer to an ignored-fonts request: aSetData (valid only until the
// callback returns) holds the service's answer.
using TIgnoredFontsReadyCallback = void(ZVF_STDCALL*)(void* aUserData, uint32_t aRequestId, const uint8_t* aSetData,
                                                      uint32_t aSetSize);

// The fonts the service ignores (GUID_IGNOREDFONTS).
struct IFontLibIgnoredFonts : IInterface {
  // Asks for the list of ignored fonts.
  virtual uint32_t ZVF_STDCALL RequestList(TIgnoredFontsReadyCallback aCallback, void* aUserData) = 0;
  // Asks for the items described by aData/aSize to be ignored no more.
  virtual uint32_t ZVF_STDCALL UnIgnoreItems(TIgnoredFontsReadyCallback aCallback, void* aUserData, const void* aData,
                                             int32_t aSize) = 0;
};
