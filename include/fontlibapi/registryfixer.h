// The registry fixer as a host program sees it: IFontLibRegistryFixer,
// obtained from IZVFMSClient::GetInterface(GUID_REGISTRYFIXER).
//
// Both operations return a request id at once; the service answers each with
// the list of font problems it found in the registry, later, to aCallback on
// one of the library's threads, with the same id and aUserData. The list is
// opaque to the library.
#pragma once

#include <cstdint>

#include "fontlibapi/fontlibapi.h"

// The answer to a registry fixer request: aSetData (valid only until the
// callback returns) holds the problem list.
using TRegIssueListReadyCallback = void(ZVF_STDCALL*)(void* aUserData, uint32_t aRequestId, const uint8_t* aSetData,
                                                      uint32_t aSetSize);

// The font problems in the registry (GUID_REGISTRYFIXER).
struct IFontLibRegistryFixer : IInterface {
  // Asks for the problems found so far.
  virtual uint32_t ZVF_STDCALL RequestList(TRegIssueListReadyCallback aCallback, void* aUserData) = 0;
  // Asks for a new scan of the registry; answered with the problems it found.
  virtual uint32_t ZVF_STDCALL RescanForIssues(TRegIssueListReadyCallback aCallback, void* aUserData) = 0;
};
