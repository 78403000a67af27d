// The token stream: every value framed as tag, length (variable-length types
// only), payload and the terminator "|".
//
//   offset 0      1 byte   value tag
//   offset 1      4 bytes  payload length, little-endian (tags A U W r x only)
//   then          n bytes  payload (fixed width by tag, or the length)
//   then          1 byte   0x7C
//
// The stream has no header, count or trailer; each payload format fixes the
// order and types of its values. Reads convert between compatible types as
// TBinaryReader does. Not thread-safe: one thread per instance.
#pragma once

#include <cstdint>

#include "utils/readerwriter.h"

inline constexpr uint8_t kTokenTerminator = '|';
// The length field is 32 bits wide: no token carries more.
inline constexpr int64_t kMaxTokenPayload = 0xFFFFFFFF;

// True for the tags whose token carries a length field.
constexpr bool IsVariableLengthTag(TValueTag aType) noexcept {
  return aType == kTagAnsiString || aType == kTagString || aType == kTagWideString ||
         aType == kTagRawByteString || aType == kTagData;
}

class TBinarySerializer : public TBinaryWriter {
  ZVF_OBJECT("TBinarySerializer", EWriteException)

 public:
  // Writes the tag and, for variable-length tags, the length; a payload longer
  // than kMaxTokenPayload is refused before anything is written.
  void BeginValue(TValueTag aType, int64_t aSize) override;
  // Writes the terminator.
  void EndValue(TValueTag aType) override;
};

class TBinaryDeSerializer : public TBinaryReader {
  ZVF_OBJECT("TBinaryDeSerializer", EReadException)

 public:
  using TBinaryReader::TBinaryReader;

  // Replaces aType with the stored tag and, for variable-length tags, aSize
  // with the stored length.
  void BeginValue(TValueTag& aType, int64_t& aSize) override;
  // Consumes the terminator; any other byte raises "Expecting "|"".
  void EndValue(TValueTag aType) override;

  // The tag of the next token, without consuming it.
  TValueTag NextTokenType();
};
