/*
 * Checks Crc32 against known check values and the empty input, and that Crc32Update continues a
 * checksum over a split input.
 */
#include "hashing/crc32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Crc32, StandardCheckValuesAndContinuation) {
  EXPECT_EQ(0xCBF43926u, Crc32("123456789", 9));
  EXPECT_EQ(0u, Crc32("", 0));
  EXPECT_EQ(0x414FA339u, Crc32("The quick brown fox jumps over the lazy dog", 43));
  EXPECT_EQ(Crc32("123456789", 9), Crc32Update(Crc32("1234", 4), "56789", 5));
}

}  // namespace
