// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement): handshake checksums and settings keys.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32(const void* aData, size_t aSize) noexcept;
// Continues a CRC over more bytes: Crc32Update(Crc32(a), b) == Crc32(a + b).
uint32_t Crc32Update(uint32_t aCrc, const void* aData, size_t aSize) noexcept;
