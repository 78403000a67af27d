/*
 * Checks an answer payload against its layout by reading each announced block size and walking the
 * blocks back to back from the end of the fixed part. aAnswer is written only once every block
 * fits; on any failure it is left as it was.
 */
#include "fontlib/nodes/base/answers.h"

#include "utils/endian.h"

TAnswerCheck ParseAnswer(const uint8_t* aData, uint32_t aSize, const TAnswerLayout& aLayout, TAnswer& aAnswer) noexcept {
  if (aData == nullptr || aSize < aLayout.fFixedSize) return TAnswerCheck::acShort;
  // 64-bit sum: three 32-bit sizes cannot wrap it.
  uint64_t offset = aLayout.fFixedSize;
  TAnswer answer;
  answer.fRequestId = LoadLE32(aData);
  for (uint32_t i = 0; i < aLayout.fBlockCount; ++i) {
    const uint32_t size = LoadLE32(aData + aLayout.fSizeOffset[i]);
    // With kBlockAnswer, aSize 10 and n 3 give offset 8 + 3 = 11 > 10, so the answer is an
    // overrun.
    if (offset + size > aSize) return TAnswerCheck::acOverrun;
    answer.fBlocks[i] = {aData + offset, size};
    offset += size;
  }
  aAnswer = answer;
  return TAnswerCheck::acOk;
}

const char* AnswerCheckText(TAnswerCheck aCheck) noexcept {
  switch (aCheck) {
    case TAnswerCheck::acOk: return "whole";
    case TAnswerCheck::acShort: return "shorter than its fixed part";
    case TAnswerCheck::acOverrun: return "announces more data than it carries";
  }
  return "?";
}
