/*
 * Implements the 32-bit Murmur hash over raw bytes and over UTF-16 text. Each full 4-byte
 * little-endian block is mixed into the running hash. Finish then mixes in the leftover tail and
 * the byte length and scrambles the result. HashString gives the same value as Hash over the
 * string's UTF-16LE bytes.
 */
#include "hashing/murmur.h"

#include "utils/endian.h"

namespace {

constexpr uint32_t kM = 0x5BD1E995;
constexpr int kR = 24;

inline void Mix(uint32_t& aHash, uint32_t aK) {
  aK *= kM;
  aK ^= aK >> kR;
  aK *= kM;
  aHash *= kM;
  aHash ^= aK;
}

inline uint32_t Finish(uint32_t aHash, uint32_t aTail, uint32_t aLength) {
  // The tail is mixed in even when no bytes remain (then it is 0).
  Mix(aHash, aTail);
  Mix(aHash, aLength);
  aHash ^= aHash >> 13;
  aHash *= kM;
  aHash ^= aHash >> 15;
  return aHash;
}

}  // namespace

uint32_t TMurmurHash2::Hash(const void* aData, uint32_t aSize, uint32_t aSeed) {
  const auto* bytes = static_cast<const uint8_t*>(aData);
  uint32_t h = aSeed;
  uint32_t remaining = aSize;
  // LoadLE32 makes the result the same whatever the host's byte order.
  for (; remaining >= 4; remaining -= 4, bytes += 4) Mix(h, LoadLE32(bytes));
  uint32_t tail = 0;
  switch (remaining) {
    case 3: tail |= static_cast<uint32_t>(bytes[2]) << 16; [[fallthrough]];
    case 2: tail |= static_cast<uint32_t>(bytes[1]) << 8; [[fallthrough]];
    case 1: tail |= bytes[0]; break;
    default: break;
  }
  return Finish(h, tail, aSize);
}

uint32_t TMurmurHash2::HashString(const std::u16string& aString, uint32_t aSeed) {
  // Two code units make one little-endian 4-byte block; no byte copy needed.
  uint32_t h = aSeed;
  const size_t units = aString.size();
  size_t i = 0;
  for (; i + 2 <= units; i += 2) {
    Mix(h, static_cast<uint32_t>(aString[i]) | (static_cast<uint32_t>(aString[i + 1]) << 16));
  }
  // An odd count of code units leaves one unit over, which is the same two tail bytes that Hash
  // builds in case 2.
  const uint32_t tail = i < units ? static_cast<uint32_t>(aString[i]) : 0;
  return Finish(h, tail, static_cast<uint32_t>(units * 2));
}
