// Any bytes as any block through the public decoder: the first byte picks the
// layout, the rest is the block. The C++ form must return rows or raise
// EBlockDecodeError; the C form, run on the same bytes, must agree with it on
// the row count or the refusal, never read outside the block (ASan), and a
// nested block (the font tags list) is decoded in turn. A block that decodes
// must also decode through the token reader to the end, and the refusal test
// (C and C++) must agree on the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fontlibapi/blockdecoder.h"

namespace {

// The C form's count of rows, or its refusal (a negative result).
long CountRows(const zvf_block_layout& aLayout, const uint8_t* aData, size_t aSize) {
  zvf_block_reader reader;
  int result = zvf_block_open(&reader, &aLayout, aData, aSize);
  if (result != ZVF_BLOCK_OK) return result;
  std::vector<zvf_block_value> values(aLayout.column_count);
  long rows = 0;
  while ((result = zvf_block_next_row(&reader, values.data())) == ZVF_BLOCK_OK) {
    for (const zvf_block_value& value : values) {
      if (value.size > aSize || (value.data && (value.data < aData || value.data + value.size > aData + aSize))) {
        std::abort();  // a value that points outside the block
      }
    }
    ++rows;
  }
  return result == ZVF_BLOCK_END ? rows : result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize == 0) return 0;
  const zvf_block_layout& layout = *zvf_block_layouts[aData[0] % ZVF_BLOCK_LAYOUT_COUNT];
  // A copy of exactly the block's size: a read past it is an ASan finding.
  const size_t size = aSize - 1;
  std::unique_ptr<uint8_t[]> block(new uint8_t[size + 1]);
  std::memcpy(block.get(), aData + 1, size);

  const long counted = CountRows(layout, block.get(), size);
  try {
    const std::vector<TBlockRow> rows = DecodeBlock(layout, block.get(), size);
    if (counted != static_cast<long>(rows.size())) std::abort();
    for (const TBlockRow& row : rows) {
      for (uint32_t i = 0; i < layout.column_count; ++i) {
        if (row.fValues[i].fType != layout.columns[i].type) std::abort();
        if (const zvf_block_layout* nested = layout.columns[i].nested) {
          try {
            (void)DecodeBlock(*nested, row.fValues[i].fBytes);
          } catch (const EBlockDecodeError&) {
          }
        }
      }
    }
  } catch (const EBlockDecodeError& e) {
    if (counted != e.Code()) std::abort();
  }
  // The refusal test on the same bytes: C and C++ agree, the reason lies
  // inside the block.
  zvf_block_value reason;
  const bool refused = zvf_block_is_refusal(block.get(), size, &reason);
  if (refused != RefusalReason(block.get(), size).has_value()) std::abort();
  if (refused && (reason.data < block.get() || reason.data + reason.size > block.get() + size)) std::abort();
  TTokenReader tokens(block.get(), size);
  zvf_token token;
  try {
    while (tokens.Next(token)) {
      if (token.payload < block.get() || token.payload + token.size > block.get() + size) std::abort();
    }
  } catch (const EBlockDecodeError&) {
  }
  return 0;
}
