// The cycle manager as a host program sees it: IFontLibCycleManager, obtained
// from IZVFMSClient::GetInterface(GUID_CYCLEMANAGER).
//
// RequestCycleInfo returns a request id at once; the service's answer comes
// later to aCallback on one of the library's threads, with the same id and
// aUserData. The cycle information is opaque to the library.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// The answer to RequestCycleInfo: aData (valid only until the callback
// returns) holds the cycle information.
using TOnCycleManagerInfoReady = void(ZVF_STDCALL*)(void* aUserData, uint32_t aRequestId, const uint8_t* aData,
                                                    uint32_t aDataSize);

// The service's maintenance cycle (GUID_CYCLEMANAGER).
struct IFontLibCycleManager : IInterface {
  // Asks for the cycle information.
  virtual uint32_t ZVF_STDCALL RequestCycleInfo(TOnCycleManagerInfoReady aCallback, void* aUserData) = 0;
};
