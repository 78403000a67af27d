// The preview generator as a host program sees it: IFontLibPreviewGenerator,
// obtained from IZVFMSClient::GetInterface(GUID_PREVIEWGENERATOR).
//
// RequestPreview returns a request id at once; the service's result block
// comes later to aCallback on one of the library's threads, with the same id
// and aUserData. The request and result blocks are opaque to the library.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// aData is valid only until the callback returns.
using TPreviewGeneratorReadyCallback = void(ZVF_STDCALL*)(void* aUserData, uint32_t aRequestId, const uint8_t* aData,
                                                          uint32_t aDataSize);

// Font previews (GUID_PREVIEWGENERATOR).
struct IFontLibPreviewGenerator : IInterface {
  // Sends aSize bytes of aData ("PREQ"); a null aData with a non-zero size
  // sends that many zero bytes.
  virtual uint32_t ZVF_STDCALL RequestPreview(TPreviewGeneratorReadyCallback aCallback, void* aUserData,
                                              const void* aData, int32_t aSize) = 0;
};
