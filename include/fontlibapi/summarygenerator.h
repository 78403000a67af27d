// The summary generator as a host program sees it: IFontLibSummaryGenerator,
// obtained from IZVFMSClient::GetInterface(GUID_SUMMARYGENERATOR).
//
// RequestSummary returns a request id at once; the service's result block
// comes later to aCallback on one of the library's threads, with the same id
// and aUserData. aKind and the blocks are opaque to the library.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// aViewID is the request id; aData is valid only until the callback returns.
using TSummaryGeneratorReadyCallback = void(ZVF_STDCALL*)(void* aUserData, uint32_t aViewID, const uint8_t* aData,
                                                          uint32_t aDataSize);

// Font summaries (GUID_SUMMARYGENERATOR).
struct IFontLibSummaryGenerator : IInterface {
  // Note the order: aKind comes between the callback and the user data.
  virtual uint32_t ZVF_STDCALL RequestSummary(TSummaryGeneratorReadyCallback aCallback, uint16_t aKind,
                                              void* aUserData, const void* aData, int32_t aSize) = 0;
};
