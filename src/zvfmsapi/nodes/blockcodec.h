// One writer and one reader for every block kind: a block is described once,
// as data, by its zvf_block_layout (fontlibapi/fontlibapi_blocks.h, the same
// description hosts decode with), and bound here to the C++ row type that
// the stand-in and the tools use: one member pointer per column, in column
// order. A binding whose columns do not match its layout's types does not
// compile (CheckBinding).
//
// Writing gives the token stream byte for byte as the layout says. Reading
// goes through the token stream's reader (utils/serialization.h), so it
// accepts what it accepts; a row count is refused when the bytes left could
// not hold that many rows (every token is at least tag and terminator), and
// a block that breaks off raises EReadException.
//
// A binding without member pointers binds a one-column layout to the value
// itself (a font id, a text).
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "fontlibapi/fontlibapi_blocks.h"
#include "utils/serialization.h"

namespace blockcodec {

template <class TRow, class... TFields>
struct TBinding {
  const zvf_block_layout* fLayout;
  std::tuple<TFields TRow::*...> fFields;
};

template <class TRow, class... TFields>
constexpr TBinding<TRow, TFields...> Bind(const zvf_block_layout& aLayout, TFields TRow::*... aFields) {
  return {&aLayout, {aFields...}};
}

// A one-column layout bound to the value itself.
template <class TValue>
constexpr TBinding<TValue> BindValue(const zvf_block_layout& aLayout) {
  return {&aLayout, {}};
}

// The column type a C++ value travels as.
template <class T>
constexpr int ColumnTypeOf() {
  if constexpr (std::is_same_v<T, uint32_t>) return ZVF_COLUMN_CARDINAL;
  else if constexpr (std::is_same_v<T, int32_t>) return ZVF_COLUMN_INTEGER;
  else if constexpr (std::is_same_v<T, bool>) return ZVF_COLUMN_BOOLEAN;
  else if constexpr (std::is_same_v<T, std::u16string>) return ZVF_COLUMN_TEXT;
  else if constexpr (std::is_same_v<T, RawByteString>) return ZVF_COLUMN_BYTES;
  else if constexpr (std::is_same_v<T, std::vector<uint32_t>>) return ZVF_COLUMN_IDS;
  else if constexpr (std::is_same_v<T, std::vector<std::u16string>>) return ZVF_COLUMN_TEXTS;
  else return 0;
}

// True when the binding has one field per column, each of the column's type.
template <class TRow, class... TFields>
constexpr bool CheckBinding(const TBinding<TRow, TFields...>& aBinding) {
  if constexpr (sizeof...(TFields) == 0) {
    return aBinding.fLayout->column_count == 1 && aBinding.fLayout->columns[0].type == ColumnTypeOf<TRow>();
  } else {
    const int types[] = {ColumnTypeOf<TFields>()...};
    if (aBinding.fLayout->column_count != sizeof...(TFields)) return false;
    for (uint32_t i = 0; i < sizeof...(TFields); ++i) {
      if (types[i] == 0 || aBinding.fLayout->columns[i].type != types[i]) return false;
    }
    return true;
  }
}

// ---------------------------------------------------------------------------
// One value.

inline void WriteValue(TBinarySerializer& aWriter, uint32_t aValue) { aWriter.Write(aValue); }
inline void WriteValue(TBinarySerializer& aWriter, int32_t aValue) { aWriter.Write(aValue); }
inline void WriteValue(TBinarySerializer& aWriter, bool aValue) { aWriter.Write(aValue); }
inline void WriteValue(TBinarySerializer& aWriter, const std::u16string& aValue) { aWriter.Write(aValue); }
inline void WriteValue(TBinarySerializer& aWriter, const RawByteString& aValue) { aWriter.Write(aValue); }
template <class TItem>
void WriteValue(TBinarySerializer& aWriter, const std::vector<TItem>& aItems) {
  aWriter.Write(static_cast<uint32_t>(aItems.size()));
  for (const TItem& item : aItems) WriteValue(aWriter, item);
}

// Every token is at least tag + terminator: a count can never promise more
// items than the bytes left could hold.
inline uint32_t ReadCount(TBinaryDeSerializer& aReader, int64_t aMinItemBytes) {
  const uint32_t count = aReader.ReadCardinal();
  if (static_cast<int64_t>(count) * aMinItemBytes > aReader.Remaining()) {
    throw EReadException("Count larger than the block");
  }
  return count;
}

inline void ReadValue(TBinaryDeSerializer& aReader, uint32_t& aValue) { aValue = aReader.ReadCardinal(); }
inline void ReadValue(TBinaryDeSerializer& aReader, int32_t& aValue) { aValue = aReader.ReadInteger(); }
inline void ReadValue(TBinaryDeSerializer& aReader, bool& aValue) { aValue = aReader.ReadBoolean(); }
inline void ReadValue(TBinaryDeSerializer& aReader, std::u16string& aValue) { aValue = aReader.ReadString(); }
inline void ReadValue(TBinaryDeSerializer& aReader, RawByteString& aValue) { aValue = aReader.ReadRawByteString(); }
template <class TItem>
void ReadValue(TBinaryDeSerializer& aReader, std::vector<TItem>& aItems) {
  const uint32_t count = ReadCount(aReader, 2);
  aItems.clear();
  aItems.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TItem item{};
    ReadValue(aReader, item);
    aItems.push_back(std::move(item));
  }
}

// ---------------------------------------------------------------------------
// One row.

template <class TRow, class... TFields>
void WriteRow(TBinarySerializer& aWriter, const TBinding<TRow, TFields...>& aBinding, const TRow& aRow) {
  if constexpr (sizeof...(TFields) == 0) {
    WriteValue(aWriter, aRow);
  } else {
    std::apply([&](auto... aField) { (WriteValue(aWriter, aRow.*aField), ...); }, aBinding.fFields);
  }
}

template <class TRow, class... TFields>
void ReadRow(TBinaryDeSerializer& aReader, const TBinding<TRow, TFields...>& aBinding, TRow& aRow) {
  if constexpr (sizeof...(TFields) == 0) {
    ReadValue(aReader, aRow);
  } else {
    std::apply([&](auto... aField) { (ReadValue(aReader, aRow.*aField), ...); }, aBinding.fFields);
  }
}

// ---------------------------------------------------------------------------
// Whole blocks: one row (a layout that is not repeated), or a count and rows.

template <class TRow, class... TFields>
RawByteString Write(const TBinding<TRow, TFields...>& aBinding, const TRow& aRow) {
  TBinarySerializer writer;
  WriteRow(writer, aBinding, aRow);
  return writer.AsRawByteString();
}

template <class TRow, class... TFields>
RawByteString WriteRows(const TBinding<TRow, TFields...>& aBinding, const std::vector<TRow>& aRows) {
  TBinarySerializer writer;
  writer.Write(static_cast<uint32_t>(aRows.size()));
  for (const TRow& row : aRows) WriteRow(writer, aBinding, row);
  return writer.AsRawByteString();
}

inline TBinaryDeSerializer Reader(const RawByteString& aBlock) {
  return TBinaryDeSerializer(aBlock.data(), static_cast<int64_t>(aBlock.size()), false);
}

template <class TRow, class... TFields>
TRow Read(const TBinding<TRow, TFields...>& aBinding, const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  TRow row{};
  ReadRow(reader, aBinding, row);
  return row;
}

template <class TRow, class... TFields>
std::vector<TRow> ReadRows(const TBinding<TRow, TFields...>& aBinding, const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  const uint32_t count = ReadCount(reader, 2 * static_cast<int64_t>(aBinding.fLayout->column_count));
  std::vector<TRow> rows;
  rows.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TRow row{};
    ReadRow(reader, aBinding, row);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace blockcodec
