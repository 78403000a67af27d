/*
 * Converts id lists to and from the one-column token table and a comma-separated text. Serialize
 * writes the table head and then each id. DeSerialize reads the head, bounds the row count by the
 * bytes left and reads each row as an Integer. The text form is split by SplitDelimited, and each
 * item is then trimmed and parsed, so an item that is not a number becomes 0 instead of failing.
 * SerializeStrings uses the same table head.
 */
#include "lists/cardinallist.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "utils/serialization.h"

namespace {

// The smallest token an Integer read accepts: tag, one-byte value, terminator.
constexpr int64_t kMinRowBytes = 3;

void WriteTableHead(TBinarySerializer& aWriter, size_t aRows) {
  // Writes the column count 1, the row count and the empty column name, in the order DeSerialize
  // reads them back.
  aWriter.Write(static_cast<int8_t>(1));
  aWriter.Write(static_cast<int32_t>(aRows));
  aWriter.Write(std::u16string());
}

bool IsBlank(char16_t aChar) { return aChar <= u' '; }

std::u16string Trim(const std::u16string& aText) {
  size_t first = 0;
  size_t last = aText.size();
  while (first < last && IsBlank(aText[first])) ++first;
  while (last > first && IsBlank(aText[last - 1])) --last;
  return aText.substr(first, last - first);
}

// A signed 32-bit decimal number (optional sign, digits only), else 0.
int32_t ToIntegerOrZero(const std::u16string& aText) {
  size_t i = 0;
  bool negative = false;
  if (i < aText.size() && (aText[i] == u'-' || aText[i] == u'+')) negative = aText[i++] == u'-';
  if (i == aText.size()) return 0;
  int64_t value = 0;
  for (; i < aText.size(); ++i) {
    if (aText[i] < u'0' || aText[i] > u'9') return 0;
    value = value * 10 + (aText[i] - u'0');
    // Stopping just past 2147483648 keeps value within int64 and still lets the lowest int32
    // through: "-2147483648" passes, while "2147483648" is refused by the INT32_MAX check below.
    if (value > 2147483648LL) return 0;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

// The items of a comma-delimited text: commas and white space separate items,
// a double-quoted item may hold both (a doubled quote is one quote), a comma
// with nothing after it ends in one empty item; a NUL ends the text.
std::vector<std::u16string> SplitDelimited(const std::u16string& aText) {
  std::vector<std::u16string> items;
  const size_t n = std::min(aText.size(), aText.find(u'\0'));
  size_t p = 0;
  auto skipBlanks = [&] {
    while (p < n && IsBlank(aText[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::u16string item;
    if (aText[p] == u'"') {
      ++p;
      while (p < n) {
        if (aText[p] == u'"') {
          if (p + 1 < n && aText[p + 1] == u'"') {
            item += u'"';
            p += 2;
            continue;
          }
          // A quote that is not doubled closes the item; an unclosed quote runs to the end of the
          // text.
          ++p;
          break;
        }
        item += aText[p++];
      }
    } else {
      const size_t start = p;
      while (p < n && !IsBlank(aText[p]) && aText[p] != u',') ++p;
      item = aText.substr(start, p - start);
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < n && aText[p] == u',') {
      // "1," gives "1" and "" here; "1,,2" gives "1", "", "2", because the unquoted scan stops at
      // once on the second comma.
      if (p + 1 == n) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

}  // namespace

RawByteString TCardinalList::Serialize() const {
  TBinarySerializer writer;
  WriteTableHead(writer, size());
  for (const uint32_t value : *this) writer.Write(value);
  return writer.AsRawByteString();
}

bool TCardinalList::DeSerialize(const void* aBuffer, uint32_t aSize) {
  try {
    TBinaryDeSerializer reader(aBuffer, aSize, false);
    if (reader.ReadInteger() != 1) throw EReadException("TCardinalList can have only 1 column");
    const int32_t rows = reader.ReadInteger();
    // The count comes from outside: size the list only for rows the remaining
    // bytes can actually hold.
    if (rows < 0 || rows > reader.Remaining() / kMinRowBytes) {
      throw EReadException("TCardinalList: Row count exceeds the data");
    }
    resize(static_cast<size_t>(rows));
    reader.ReadString();  // the column's name
    for (int32_t i = 0; i < rows; ++i) (*this)[static_cast<size_t>(i)] = static_cast<uint32_t>(reader.ReadInteger());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TCardinalList::DeSerialize(const RawByteString& aString) {
  // A size beyond uint32_t cannot be passed on, so it is refused rather than truncated.
  if (!std::in_range<uint32_t>(aString.size())) return false;
  return DeSerialize(aString.data(), static_cast<uint32_t>(aString.size()));
}

std::u16string TCardinalList::ToCommaSeparated() const {
  std::u16string text;
  for (size_t i = 0; i < size(); ++i) {
    if (i > 0) text += u',';
    const std::string digits = std::to_string((*this)[i]);
    text.append(digits.begin(), digits.end());
  }
  return text;
}

void TCardinalList::FromCommaSeparated(const std::u16string& aString) {
  clear();
  if (aString.empty()) return;
  for (const std::u16string& item : SplitDelimited(aString)) {
    // Negative numbers wrap, so "-1" becomes 4294967295.
    push_back(static_cast<uint32_t>(ToIntegerOrZero(Trim(item))));
  }
}

void TCardinalList::AddUnique(uint32_t aValue) {
  if (std::find(begin(), end(), aValue) == end()) push_back(aValue);
}

void TCardinalList::Assign(const TCardinalList& aSource) {
  // Self-assignment is skipped because assign must not be given iterators into the vector itself.
  if (&aSource != this) assign(aSource.begin(), aSource.end());
}

RawByteString SerializeStrings(const std::vector<std::u16string>& aList) {
  TBinarySerializer writer;
  WriteTableHead(writer, aList.size());
  for (const std::u16string& text : aList) writer.Write(text);
  return writer.AsRawByteString();
}
