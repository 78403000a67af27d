/*
 * Converts a TNamedPipeObject to and from its pipe record: Encode builds the whole record in one
 * zero-filled buffer, and Decode checks the header and Length against the bytes received before it
 * reads any field.
 */
#include "debug/logging/pipes/types.h"

#include "utils/endian.h"

namespace logrecord {

std::vector<uint8_t> Encode(TNamedPipeObject& aObject) {
  if (aObject.LogMessage.size() > kMaxLength) aObject.LogMessage.resize(kMaxLength);
  // A NUL ends the text early: for u"ab\0cd" the length is 2, so the record is 30 + 2 * 2 = 34
  // bytes.
  size_t length = aObject.LogMessage.find(u'\0');
  if (length == std::u16string::npos) length = aObject.LogMessage.size();
  const size_t size = kHeaderSize + 2 * length;
  std::vector<uint8_t> record(size, 0);
  uint8_t* p = record.data();
  StoreLE32(p + kSizeOffset, static_cast<uint32_t>(size));
  StoreLE32(p + kConnectIdOffset, aObject.ConnectID);
  StoreLE32(p + kThreadIdOffset, aObject.ThreadID);
  StoreLE64(p + kTimeOffset, static_cast<uint64_t>(aObject.Time));
  p[kMessageTypeOffset] = static_cast<uint8_t>(aObject.MessageType);
  p[kMessageTypeOffset + 1] = 0;
  StoreLE32(p + kTagOffset, aObject.Tag);
  StoreLE32(p + kLengthOffset, static_cast<uint32_t>(length));
  for (size_t i = 0; i < length; ++i) StoreLE16(p + kTextOffset + 2 * i, aObject.LogMessage[i]);
  return record;
}

bool Decode(const uint8_t* aData, size_t aSize, TNamedPipeObject& aObject) {
  if (aData == nullptr || aSize < kHeaderSize) return false;
  const uint32_t length = LoadLE32(aData + kLengthOffset);
  // Length is widened before doubling, and the bytes must cover it: Length 10 needs at least 30 +
  // 20 = 50 received bytes.
  if (length > kMaxLength || kHeaderSize + 2 * static_cast<size_t>(length) > aSize) return false;
  TNamedPipeObject object;
  object.ConnectID = LoadLE32(aData + kConnectIdOffset);
  object.ThreadID = LoadLE32(aData + kThreadIdOffset);
  object.Time = static_cast<int64_t>(LoadLE64(aData + kTimeOffset));
  object.MessageType = static_cast<TMessageType>(aData[kMessageTypeOffset]);
  object.Tag = LoadLE32(aData + kTagOffset);
  object.LogMessage.resize(length);
  for (uint32_t i = 0; i < length; ++i) object.LogMessage[i] = static_cast<char16_t>(LoadLE16(aData + kTextOffset + 2 * i));
  aObject = std::move(object);
  return true;
}

}  // namespace logrecord
