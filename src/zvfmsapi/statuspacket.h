// The router's status packet ("STAT" to node 0): status, error code and a
// UTF-16 message of at most 2048 code units, 4106 bytes in all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dirtyaapie/errorcodes.h"
#include "zvfmsapi/status.h"

inline constexpr uint32_t kStatusPacketSize = 4106;
inline constexpr uint32_t kStatusMessageMaxUnits = 2048;

struct TZVFMSStatusInfo {
  uint32_t fStatus = 0;   // a TZVFMSStatusCode value as sent (not range-checked)
  uint32_t fErrCode = 0;  // a TZVFMSErrorCode value as sent
  std::u16string fMessage;
};

std::array<uint8_t, kStatusPacketSize> BuildStatusPayload(TZVFMSStatusCode aStatus, TZVFMSErrorCode aErrCode,
                                                          const std::u16string& aMessage);
// Reads a received status payload of aSize bytes. Fields beyond the payload
// read as 0; the message is read within the payload whatever its length
// field claims (and never beyond 2048 code units).
TZVFMSStatusInfo ReadStatusPayload(const uint8_t* aData, size_t aSize);
