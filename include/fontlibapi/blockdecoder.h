// The answer blocks as typed rows, for C++ hosts: the same descriptions and
// reader as fontlibapi_blocks.h (which C hosts use directly), with the values
// copied into standard containers. Header-only; needs nothing from the
// library.
//
// Example: the fonts of a view's first set (IFontLibViewGenerator).
//
//     for (const TBlockRow& font : DecodeBlock(zvf_block_font_list, aSet1, aSet1Size)) {
//       std::printf("%u %s\n", font["id"].fCardinal, font["active"].fBoolean ? "active" : "inactive");
//     }
//
// A summary ("SRDY", IFontLibSummaryGenerator): the kind asked for decides the
// layout.
//
//     const auto rows = DecodeBlock(kind == ZVF_SUMMARY_COUNTS ? zvf_block_summary
//                                                              : zvf_block_font_file_summary, aData, aSize);
//     uint32_t fonts = rows.at(0)["fonts"].fCardinal;
//
// A group list ("LRDY", IFontLibGroupManager): each group's fonts are a list.
//
//     for (const TBlockRow& group : DecodeBlock(zvf_block_group_list, aData, aSize)) {
//       for (uint32_t id : group["fonts"].fIds) { ... }
//     }
//
// A group, library or plug-in manager's answer can be a refusal in place of
// its list: test for one first.
//
//     if (const auto reason = RefusalReason(aData, aSize)) {
//       std::fprintf(stderr, "refused: %zu code units of reason\n", reason->size());
//       return;
//     }
//     for (const TBlockRow& group : DecodeBlock(zvf_block_group_list, aData, aSize)) { ... }
//
// Every layout of fontlibapi_blocks.h reads the same way; the column names
// are the ones given there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fontlibapi/fontlibapi_blocks.h"

// A block that does not follow its layout, or a token stream that breaks off.
class EBlockDecodeError : public std::runtime_error {
 public:
  // aCode: the ZVF_BLOCK_ result that refused the block.
  explicit EBlockDecodeError(int aCode) : std::runtime_error(Describe(aCode)), fCode(aCode) {}
  // The ZVF_BLOCK_ result that refused the block.
  int Code() const noexcept { return fCode; }

 private:
  static const char* Describe(int aCode) noexcept {
    switch (aCode) {
      case ZVF_BLOCK_TRUNCATED: return "block ends inside a value";
      case ZVF_BLOCK_BAD_TAG: return "value of another type than its column";
      case ZVF_BLOCK_BAD_TERMINATOR: return "value not closed by '|'";
      case ZVF_BLOCK_BAD_COUNT: return "count larger than the block";
      case ZVF_BLOCK_BAD_TEXT: return "text of an odd number of bytes";
      default: return "block not readable";
    }
  }
  int fCode;
};

// One column's value, copied out of the block. Only the member of the
// column's type is set.
struct TBlockValue {
  int fType = 0;                        // the column's ZVF_COLUMN_ type
  uint32_t fCardinal = 0;               // ZVF_COLUMN_CARDINAL
  int32_t fInteger = 0;                 // ZVF_COLUMN_INTEGER
  bool fBoolean = false;                // ZVF_COLUMN_BOOLEAN
  std::u16string fText;                 // ZVF_COLUMN_TEXT
  std::string fBytes;                   // ZVF_COLUMN_BYTES (a picture, or a nested block)
  std::vector<uint32_t> fIds;           // ZVF_COLUMN_IDS
  std::vector<std::u16string> fTexts;   // ZVF_COLUMN_TEXTS
};

// One row of a block: one value per column of its layout, in column order.
struct TBlockRow {
  const zvf_block_layout* fLayout = nullptr;  // the block's kind
  std::vector<TBlockValue> fValues;           // one per column

  // The value of the column named aColumn; std::out_of_range for a name the
  // layout does not have.
  const TBlockValue& operator[](std::string_view aColumn) const {
    for (uint32_t i = 0; i < fLayout->column_count; ++i) {
      if (aColumn == fLayout->columns[i].name) return fValues.at(i);
    }
    throw std::out_of_range("no such column");
  }
};

// The decoder's helpers; not part of the interface.
namespace blockdecoder_detail {

// UTF-16LE bytes (aSize / 2 code units, not aligned) as a text.
inline std::u16string Text(const uint8_t* aData, uint32_t aSize) {
  std::u16string text(aSize / 2, u'\0');
  for (uint32_t i = 0; i < aSize / 2; ++i) {
    text[i] = static_cast<char16_t>(aData[2 * i] | (aData[2 * i + 1] << 8));
  }
  return text;
}

// Raises EBlockDecodeError unless aResult is ZVF_BLOCK_OK.
inline void Check(int aResult) {
  if (aResult != ZVF_BLOCK_OK) throw EBlockDecodeError(aResult);
}

// A C value (pointing into the block) as a TBlockValue that owns its data.
inline TBlockValue Copy(const zvf_block_value& aValue) {
  TBlockValue value;
  value.fType = aValue.type;
  switch (aValue.type) {
    case ZVF_COLUMN_CARDINAL: value.fCardinal = aValue.cardinal; break;
    case ZVF_COLUMN_INTEGER: value.fInteger = aValue.integer; break;
    case ZVF_COLUMN_BOOLEAN: value.fBoolean = aValue.boolean; break;
    case ZVF_COLUMN_TEXT: value.fText = Text(aValue.data, aValue.size); break;
    case ZVF_COLUMN_BYTES: value.fBytes.assign(reinterpret_cast<const char*>(aValue.data), aValue.size); break;
    default: {  // a list: its items were checked when the row was read
      size_t cursor = 0;
      zvf_block_value item;
      int result;
      while ((result = zvf_block_next_item(&aValue, &cursor, &item)) == ZVF_BLOCK_OK) {
        if (aValue.type == ZVF_COLUMN_IDS) {
          value.fIds.push_back(item.cardinal);
        } else {
          value.fTexts.push_back(Text(item.data, item.size));
        }
      }
      if (result != ZVF_BLOCK_END) throw EBlockDecodeError(result);
    }
  }
  return value;
}

}  // namespace blockdecoder_detail

// The rows of the aSize bytes at aData read as a block of aLayout (one row for
// a layout that is not repeated). Raises EBlockDecodeError for a block that
// does not follow the layout; an empty block of a layout that is not repeated
// is refused too (the view generator sends empty sets: test the size first).
inline std::vector<TBlockRow> DecodeBlock(const zvf_block_layout& aLayout, const void* aData, size_t aSize) {
  zvf_block_reader reader;
  blockdecoder_detail::Check(zvf_block_open(&reader, &aLayout, aData, aSize));
  std::vector<TBlockRow> rows;
  rows.reserve(reader.rows);  // the count was checked against the bytes the block has
  std::vector<zvf_block_value> values(aLayout.column_count);
  int result;
  while ((result = zvf_block_next_row(&reader, values.data())) == ZVF_BLOCK_OK) {
    TBlockRow row;
    row.fLayout = &aLayout;
    row.fValues.reserve(values.size());
    for (const zvf_block_value& value : values) row.fValues.push_back(blockdecoder_detail::Copy(value));
    rows.push_back(std::move(row));
  }
  if (result != ZVF_BLOCK_END) throw EBlockDecodeError(result);
  return rows;
}

// The same for a block held in a string.
inline std::vector<TBlockRow> DecodeBlock(const zvf_block_layout& aLayout, std::string_view aBlock) {
  return DecodeBlock(aLayout, aBlock.data(), aBlock.size());
}

// The reason of a refusal (zvf_block_refusal) when the aSize bytes at aData
// are one; no value for any other block, a broken one included.
inline std::optional<std::u16string> RefusalReason(const void* aData, size_t aSize) {
  zvf_block_value reason;
  if (!zvf_block_is_refusal(aData, aSize, &reason)) return std::nullopt;
  return blockdecoder_detail::Text(reason.data, reason.size);
}

// The same for a block held in a string.
inline std::optional<std::u16string> RefusalReason(std::string_view aBlock) {
  return RefusalReason(aBlock.data(), aBlock.size());
}

// The tokens of any token stream, one by one: each Next gives the next token
// (its payload still points into the stream), false after the last. Raises
// EBlockDecodeError where the stream breaks off or holds an unknown tag.
class TTokenReader {
 public:
  // Reads the aSize bytes at aData; they must outlive the reader.
  TTokenReader(const void* aData, size_t aSize) { zvf_token_reader_init(&fReader, aData, aSize); }
  // Reads the next token into aToken; false at the end of the stream.
  bool Next(zvf_token& aToken) {
    const int result = zvf_token_next(&fReader, &aToken);
    if (result == ZVF_BLOCK_END) return false;
    blockdecoder_detail::Check(result);
    return true;
  }
  // The bytes read so far.
  size_t Position() const noexcept { return fReader.pos; }

 private:
  zvf_token_reader fReader;
};
