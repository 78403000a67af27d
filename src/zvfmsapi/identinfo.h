// Identity records exchanged by the handshake (packed, little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

#include "fontlibapi/appinfo.h"
#include "zvfversion.h"

#pragma pack(push, 1)
struct TZVFMSIdentInfo {
  uint8_t Valid;        // 1 once set by SetLibIdent / SetAppIdent
  char16_t Id[4];       // four-letter identifier; compared as one 64-bit value
  TVersionRec Version;  // printed "%u.%u.%u.%u"
  char16_t Name[65];    // zero-terminated
  TGUID AppGUID;        // identity of the program or library
  TGUID SessGUID;       // fresh for each process
};

struct TZVFMSClientAppIdentInfo {
  uint32_t Magic;    // "MAGI"
  uint32_t Version;  // protocol version
  TZVFMSIdentInfo LibIdent;
  TZVFMSIdentInfo AppIdent;
};
#pragma pack(pop)

inline constexpr uint32_t kZVFMSIdentMagic = 0x4947414D;        // the bytes "MAGI"
inline constexpr uint32_t kZVFMSProtocolVersion = 0x00060000;
inline constexpr uint32_t kZVFMSIdentInfoSize = 179;
inline constexpr uint32_t kZVFMSClientAppIdentInfoSize = 366;
// This build's version (the library's file version): the library identity
// of every handshake carries it.
inline constexpr TVersionRec kZVFLibraryVersion = {ZVF_VERSION_MAJOR, ZVF_VERSION_MINOR, ZVF_VERSION_RELEASE,
                                                   ZVF_VERSION_BUILD};
// The protocol library's identity GUID {7E14A9D2-3B58-4C6F-A0E1-95D2C7B8F403}.
inline constexpr TGUID kZVFMSLibraryGUID = {0x7E14A9D2, 0x3B58, 0x4C6F, {0xA0, 0xE1, 0x95, 0xD2, 0xC7, 0xB8, 0xF4, 0x03}};

static_assert(sizeof(TZVFMSIdentInfo) == kZVFMSIdentInfoSize, "TZVFMSIdentInfo is 179 bytes");
static_assert(offsetof(TZVFMSIdentInfo, Id) == 1);
static_assert(offsetof(TZVFMSIdentInfo, Version) == 9);
static_assert(offsetof(TZVFMSIdentInfo, Name) == 17);
static_assert(offsetof(TZVFMSIdentInfo, AppGUID) == 147);
static_assert(offsetof(TZVFMSIdentInfo, SessGUID) == 163);
static_assert(sizeof(TZVFMSClientAppIdentInfo) == kZVFMSClientAppIdentInfoSize, "identity packet is 366 bytes");
static_assert(offsetof(TZVFMSClientAppIdentInfo, LibIdent) == 8);
static_assert(offsetof(TZVFMSClientAppIdentInfo, AppIdent) == 187);
// Bytes 4..166 of the application info are the first 163 bytes of an identity.
static_assert(offsetof(TZVFMSAppInfo, Valid) + offsetof(TZVFMSIdentInfo, SessGUID) == kZVFMSAppInfoSize);

// The identity's Id as one 64-bit value (UTF-16LE code units in order).
uint64_t IdentId(const TZVFMSIdentInfo& aIdent);
// An identity record from the host's application info: bytes 4..166 copied,
// the rest zero (Valid and SessGUID are set by the handshake's SetAppIdent).
TZVFMSIdentInfo IdentFromAppInfo(const TZVFMSAppInfo& aAppInfo);
