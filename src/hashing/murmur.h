// MurmurHash2A: the fast non-cryptographic hash of the font snapshot.
#pragma once

#include <cstdint>
#include <string>

class TMurmurHash2 {
 public:
  // The hash of aSize bytes at aData, starting from aSeed.
  static uint32_t Hash(const void* aData, uint32_t aSize, uint32_t aSeed);
  // The hash of the text's UTF-16LE bytes (2 per code unit, no terminator).
  static uint32_t HashString(const std::u16string& aString, uint32_t aSeed);
};
