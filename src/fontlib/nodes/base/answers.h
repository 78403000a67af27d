// The answers of the request/answer features, checked before anything in them
// is read: a fixed part holding the request id (offset 0) and the sizes of up
// to three blocks, followed by the blocks back to back. An answer is accepted
// only when its payload holds the whole fixed part and every block it
// announces; anything after the last block is ignored.
#pragma once

#include <cstdint>

struct TAnswerLayout {
  uint32_t fFixedSize;       // bytes before the first block
  uint32_t fBlockCount;      // 1..3
  uint32_t fSizeOffset[3];   // where each block's size (32-bit LE) is
};

// "VRDY": id, S1, S2, S3, then the three sets.
inline constexpr TAnswerLayout kThreeBlockAnswer{16, 3, {4, 8, 12}};
// "LRDY", "LIST", "PRDY", "IRDY": id, n, then n bytes.
inline constexpr TAnswerLayout kBlockAnswer{8, 1, {4, 0, 0}};
// "SRDY": id, two bytes the library does not read, n, then n bytes.
inline constexpr TAnswerLayout kSummaryAnswer{10, 1, {6, 0, 0}};

struct TAnswerBlock {
  const uint8_t* fData = nullptr;
  uint32_t fSize = 0;
};

struct TAnswer {
  uint32_t fRequestId = 0;
  TAnswerBlock fBlocks[3];
};

enum class TAnswerCheck : uint8_t {
  acOk,
  acShort,    // the payload does not hold the fixed part
  acOverrun,  // the blocks announced reach past the payload
};

// Checks aData/aSize against aLayout and, when it is whole, fills aAnswer
// with pointers into aData.
TAnswerCheck ParseAnswer(const uint8_t* aData, uint32_t aSize, const TAnswerLayout& aLayout, TAnswer& aAnswer) noexcept;
const char* AnswerCheckText(TAnswerCheck aCheck) noexcept;
