// The application-info record a host passes to GetClientInterface. It crosses
// the library boundary: packed, little-endian, 167 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fontlibapi/interfaces_base.h"

#pragma pack(push, 1)
// A four-part version number.
struct TVersionRec {
  uint16_t Major;    // major version
  uint16_t Minor;    // minor version
  uint16_t Release;  // release number
  uint16_t Build;    // build number
};

// Who the host is: sent to the service in the handshake.
struct TZVFMSAppInfo {
  uint32_t Size;       // must be 167
  uint8_t Valid;       // ignored on input
  char16_t Id[4];      // four-letter application identifier, no terminator
  TVersionRec Version;  // the host program's version
  char16_t Name[65];   // zero-terminated, zero-padded
  TGUID AppGUID;       // the host program's own identifier
};
#pragma pack(pop)
// Pointer to the application-info record.
using PZVFMSAppInfo = TZVFMSAppInfo*;

// The record's size: the value of TZVFMSAppInfo::Size.
inline constexpr uint32_t kZVFMSAppInfoSize = 167;
static_assert(sizeof(TVersionRec) == 8);
static_assert(sizeof(TZVFMSAppInfo) == kZVFMSAppInfoSize, "TZVFMSAppInfo is 167 bytes");
static_assert(offsetof(TZVFMSAppInfo, Valid) == 4);
static_assert(offsetof(TZVFMSAppInfo, Id) == 5);
static_assert(offsetof(TZVFMSAppInfo, Version) == 13);
static_assert(offsetof(TZVFMSAppInfo, Name) == 21);
static_assert(offsetof(TZVFMSAppInfo, AppGUID) == 151);
