// The kind of program at the far end of a connection, derived from its
// application identifier (four UTF-16 code units, compared exactly).
#pragma once

#include <cstdint>

enum class TZVFMSClientType : uint8_t {
  sctUnknown = 0,
  sctService = 1,
  sctInternal = 2,
  sctFMSProxy = 3,
  sctTyphora = 4,
  sctPlugin = 5,
};

// The 8-byte identifier as one 64-bit value: UTF-16LE code units in order.
constexpr uint64_t MakeAppId(const char16_t (&aId)[5]) {
  return static_cast<uint64_t>(aId[0]) | static_cast<uint64_t>(aId[1]) << 16 | static_cast<uint64_t>(aId[2]) << 32 |
         static_cast<uint64_t>(aId[3]) << 48;
}

TZVFMSClientType ClientTypeFromId(uint64_t aId);
bool IsPluginId(uint64_t aId);
