/*
 * Frames each value of the token stream. The serializer writes the tag, then a 32-bit
 * little-endian length for variable-length tags, and after the payload the terminator. The
 * deserializer reads these fields back in the same order and checks the terminator.
 */
#include "utils/serialization.h"

#include "utils/endian.h"

void TBinarySerializer::BeginValue(TValueTag aType, int64_t aSize) {
  uint8_t header[5];
  header[0] = aType;
  if (!IsVariableLengthTag(aType)) {
    WriteRaw(header, 1);
    return;
  }
  // Checked before anything is written, so a refused value leaves the stream unchanged.
  if (aSize < 0 || aSize > kMaxTokenPayload) {
    RaiseError("BeginValue: A value of %d bytes is too long for a token", aSize);
  }
  StoreLE32(header + 1, static_cast<uint32_t>(aSize));
  WriteRaw(header, sizeof header);
}

void TBinarySerializer::EndValue(TValueTag /*aType*/) { WriteRaw(&kTokenTerminator, 1); }

void TBinaryDeSerializer::BeginValue(TValueTag& aType, int64_t& aSize) {
  InternalRead(&aType, 1);
  if (IsVariableLengthTag(aType)) {
    uint8_t length[4];
    InternalRead(length, sizeof length);
    aSize = LoadLE32(length);
  }
}

void TBinaryDeSerializer::EndValue(TValueTag /*aType*/) {
  uint8_t terminator = 0;
  InternalRead(&terminator, 1);
  if (terminator != kTokenTerminator) RaiseError("Expecting \"|\"");
}

TValueTag TBinaryDeSerializer::NextTokenType() {
  TValueTag tag = 0;
  InternalPeek(&tag, 1);
  return tag;
}
