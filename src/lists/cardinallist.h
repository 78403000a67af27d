// Lists of 32-bit ids and their wire form, the one-column token table:
//
//   ShortInt 1          number of columns
//   Integer  n          number of rows (a Cardinal is accepted too)
//   string   ""         the column's name
//   n values            Cardinal tokens for ids, string tokens for names
//
// and the comma-separated text form of an id list. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/readerwriter.h"

class TCardinalList : public std::vector<uint32_t> {
 public:
  using std::vector<uint32_t>::vector;

  RawByteString Serialize() const;
  // Reads a one-column table into the list. Any malformed input gives false;
  // the list then holds what was read so far. A row count that the remaining
  // bytes cannot hold is refused before the list is resized.
  bool DeSerialize(const void* aBuffer, uint32_t aSize);
  bool DeSerialize(const RawByteString& aString);

  // "1,2,300"; empty for an empty list.
  std::u16string ToCommaSeparated() const;
  // Replaces the content with the items of the text: separated by commas or
  // white space, optionally double-quoted, trimmed, each a signed 32-bit
  // decimal number or 0 when it is not one.
  void FromCommaSeparated(const std::u16string& aString);

  void AddUnique(uint32_t aValue);
  void Assign(const TCardinalList& aSource);
};

// A string list as a one-column table of string tokens.
RawByteString SerializeStrings(const std::vector<std::u16string>& aList);
