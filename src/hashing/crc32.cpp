/*
 * Computes the standard CRC-32 one byte at a time from a 256-entry table that is built at compile
 * time; Crc32 is Crc32Update started from zero.
 */
#include "hashing/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Update(uint32_t aCrc, const void* aData, size_t aSize) noexcept {
  const auto* bytes = static_cast<const uint8_t*>(aData);
  // Undoing the final complement lets a finished CRC be continued; starting from 0, the register
  // begins at 0xFFFFFFFF.
  uint32_t c = ~aCrc;
  for (size_t i = 0; i < aSize; ++i) c = kTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

uint32_t Crc32(const void* aData, size_t aSize) noexcept { return Crc32Update(0, aData, aSize); }
