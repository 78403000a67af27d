// Little-endian loads and stores for wire integers. Byte-wise on purpose: wire
// data has no alignment, and compilers fold these into single moves anyway.
#pragma once

#include <cstdint>

inline uint16_t LoadLE16(const uint8_t* aSrc) noexcept {
  return static_cast<uint16_t>(aSrc[0] | (aSrc[1] << 8));
}

inline uint32_t LoadLE32(const uint8_t* aSrc) noexcept {
  return static_cast<uint32_t>(aSrc[0]) | (static_cast<uint32_t>(aSrc[1]) << 8) |
         (static_cast<uint32_t>(aSrc[2]) << 16) | (static_cast<uint32_t>(aSrc[3]) << 24);
}

inline uint64_t LoadLE64(const uint8_t* aSrc) noexcept {
  return static_cast<uint64_t>(LoadLE32(aSrc)) | (static_cast<uint64_t>(LoadLE32(aSrc + 4)) << 32);
}

inline void StoreLE16(uint8_t* aDest, uint16_t aValue) noexcept {
  aDest[0] = static_cast<uint8_t>(aValue);
  aDest[1] = static_cast<uint8_t>(aValue >> 8);
}

inline void StoreLE32(uint8_t* aDest, uint32_t aValue) noexcept {
  aDest[0] = static_cast<uint8_t>(aValue);
  aDest[1] = static_cast<uint8_t>(aValue >> 8);
  aDest[2] = static_cast<uint8_t>(aValue >> 16);
  aDest[3] = static_cast<uint8_t>(aValue >> 24);
}

inline void StoreLE64(uint8_t* aDest, uint64_t aValue) noexcept {
  StoreLE32(aDest, static_cast<uint32_t>(aValue));
  StoreLE32(aDest + 4, static_cast<uint32_t>(aValue >> 32));
}
