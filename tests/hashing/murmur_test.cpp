#include "hashing/murmur.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(TMurmurHash2, KnownVectors) {
  const uint8_t utf16Abc[] = {0x61, 0x00, 0x62, 0x00, 0x63, 0x00};
  const uint8_t abc[] = {0x61, 0x62, 0x63};
  EXPECT_EQ(0u, TMurmurHash2::Hash(nullptr, 0, 0));
  EXPECT_EQ(0x1CEDA8C0u, TMurmurHash2::Hash(utf16Abc, sizeof utf16Abc, 0));
  EXPECT_EQ(0x11589F67u, TMurmurHash2::Hash(abc, sizeof abc, 0));
  EXPECT_EQ(0x1CEDA8C0u, TMurmurHash2::HashString(u"abc", 0));
  EXPECT_EQ(0u, TMurmurHash2::HashString(u"", 0));
}

// HashString must hash exactly the UTF-16LE bytes, for every tail length and
// with code units above 0xFF (whose high byte lands in the block).
TEST(TMurmurHash2, HashStringEqualsHashOfLittleEndianBytes) {
  const std::u16string texts[] = {u"a", u"ab", u"abc", u"abcd", u"\u00e9\u4e2d\u00ff", u"\xd83d\xde00x"};
  for (const std::u16string& text : texts) {
    std::vector<uint8_t> bytes;
    for (const char16_t unit : text) {
      bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    for (const uint32_t seed : {0u, 1u, 0xDEADBEEFu}) {
      EXPECT_EQ(TMurmurHash2::Hash(bytes.data(), static_cast<uint32_t>(bytes.size()), seed),
                TMurmurHash2::HashString(text, seed))
          << "length " << text.size() << " seed " << seed;
    }
  }
}

// Chaining through the seed (as the snapshot hash does) depends on order and on
// every byte, including the 1-3 tail bytes.
TEST(TMurmurHash2, SeedAndTailBytesMatter) {
  EXPECT_NE(TMurmurHash2::HashString(u"b", TMurmurHash2::HashString(u"a", 0)),
            TMurmurHash2::HashString(u"a", TMurmurHash2::HashString(u"b", 0)));
  const uint8_t five[] = {1, 2, 3, 4, 5};
  const uint8_t fiveOther[] = {1, 2, 3, 4, 6};
  EXPECT_NE(TMurmurHash2::Hash(five, 5, 0), TMurmurHash2::Hash(fiveOther, 5, 0));
  EXPECT_NE(TMurmurHash2::Hash(five, 4, 0), TMurmurHash2::Hash(five, 5, 0));
  EXPECT_NE(TMurmurHash2::Hash(nullptr, 0, 0), TMurmurHash2::Hash(nullptr, 0, 1));
}

}  // namespace
