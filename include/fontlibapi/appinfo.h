// The application-info record a host passes to GetClientInterface. It crosses
// the library boundary: packed, little-endian, 167 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fontlibapi/interfaces_base.h"

#pragma pack(push, 1)
struct TVersionRec {
  uint16_t Major;
  uint16_t Minor;
  uint16_t Release;
  uint16_t Build;
};

struct TZVFMSAppInfo {
  uint32_t Size;       // must be 167
  uint8_t Valid;       // ignored on input
  char16_t Id[4];      // four-letter application identifier, no terminator
  TVersionRec Version;
  char16_t Name[65];   // zero-terminated, zero-padded
  TGUID AppGUID;
};
#pragma pack(pop)
using PZVFMSAppInfo = TZVFMSAppInfo*;

inline constexpr uint32_t kZVFMSAppInfoSize = 167;
static_assert(sizeof(TVersionRec) == 8);
static_assert(sizeof(TZVFMSAppInfo) == kZVFMSAppInfoSize, "TZVFMSAppInfo is 167 bytes");
static_assert(offsetof(TZVFMSAppInfo, Valid) == 4);
static_assert(offsetof(TZVFMSAppInfo, Id) == 5);
static_assert(offsetof(TZVFMSAppInfo, Version) == 13);
static_assert(offsetof(TZVFMSAppInfo, Name) == 21);
static_assert(offsetof(TZVFMSAppInfo, AppGUID) == 151);
