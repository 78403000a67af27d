/*
 * Reads index and grab requests from raw payloads and writes grab replies. GrabReplySize gives a
 * reply's exact length, which jobs use to cap file sizes before reading, and BuildGrabReply checks
 * it against GrabReplyLimit before allocating.
 */
#include "fontlib/unclocator/wire.h"

#include <cstring>

#include "namedpipes/namedpipes.h"
#include "utils/endian.h"
#include "utils/exceptions.h"
#include "utils/serialization.h"
#include "zvfmsapi/packets.h"

namespace {
// A u32 id, two u8 flags and a u32 unit count.
constexpr size_t kIndexRecordFixed = 10;
// A u32 request id and a u32 token-stream length.
constexpr size_t kGrabRequestFixed = 8;
// Token sizes: tag + value + terminator; data: tag + length + bytes + terminator.
constexpr uint64_t kCardinalToken = 6;
constexpr uint64_t kDataTokenFixed = 6;
constexpr uint64_t kBooleanToken = 3;

// Writes the tag, aSize value bytes and the terminator, then returns the byte after them. The
// caller must have sized the buffer.
uint8_t* PutToken(uint8_t* aOut, uint8_t aTag, const void* aValue, size_t aSize) {
  *aOut++ = aTag;
  std::memcpy(aOut, aValue, aSize);
  aOut += aSize;
  *aOut++ = kTokenTerminator;
  return aOut;
}

uint8_t* PutCardinal(uint8_t* aOut, uint32_t aValue) {
  uint8_t raw[4];
  StoreLE32(raw, aValue);
  return PutToken(aOut, kTagCardinal, raw, sizeof raw);
}

// Tag, little-endian u32 length, the bytes, then the terminator: 6 + aSize bytes in all.
uint8_t* PutData(uint8_t* aOut, const uint8_t* aData, uint32_t aSize) {
  *aOut++ = kTagData;
  StoreLE32(aOut, aSize);
  aOut += 4;
  if (aSize > 0) std::memcpy(aOut, aData, aSize);
  aOut += aSize;
  *aOut++ = kTokenTerminator;
  return aOut;
}
}  // namespace

std::optional<TUNCIndexRequest> ParseIndexRequest(const uint8_t* aData, size_t aSize) {
  if (aData == nullptr || aSize < kIndexRecordFixed) return std::nullopt;
  const uint32_t units = LoadLE32(aData + 6);
  // Divides instead of multiplying so a huge count cannot overflow. For example, aSize 16 leaves
  // room for 3 units, so a count of 4 is refused. Trailing extra bytes are ignored.
  if (units > (aSize - kIndexRecordFixed) / 2) return std::nullopt;
  TUNCIndexRequest request;
  request.fId = LoadLE32(aData);
  request.fAllFiles = aData[4] != 0;
  request.fRecursive = aData[5] != 0;
  request.fPath.resize(units);
  for (uint32_t i = 0; i < units; ++i) {
    request.fPath[i] = static_cast<char16_t>(aData[kIndexRecordFixed + 2 * i] | (aData[kIndexRecordFixed + 2 * i + 1] << 8));
  }
  return request;
}

std::optional<TUNCGrabRequest> ParseGrabRequest(const uint8_t* aData, size_t aSize) {
  if (aData == nullptr || aSize < kGrabRequestFixed) return std::nullopt;
  const uint32_t length = LoadLE32(aData + 4);
  // aSize is at least 8 here, so the subtraction cannot wrap.
  if (length > aSize - kGrabRequestFixed) return std::nullopt;
  TUNCGrabRequest request;
  request.fRequestId = LoadLE32(aData);
  try {
    TBinaryDeSerializer tokens(aData + kGrabRequestFixed, length, false);
    const int32_t count = tokens.ReadInteger();
    // A count below 1 leaves both paths empty, and a count above 2 still reads only two.
    if (count >= 1) request.fFile1 = tokens.ReadString();
    if (count >= 2) request.fFile2 = tokens.ReadString();
  } catch (const EReadException&) {
    return std::nullopt;
  }
  return request;
}

uint64_t GrabReplySize(uint64_t aSize1, bool aSecond, uint64_t aSize2) {
  // Header 8, Cardinal 6, data 6 + size, Boolean 3, reserved 1. For example, aSize1 100 alone
  // gives 124, and a 50-byte second file adds 62 for 186.
  uint64_t size = kGrabRequestFixed + kCardinalToken + kDataTokenFixed + aSize1 + kBooleanToken + 1;
  if (aSecond) size += kCardinalToken + kDataTokenFixed + aSize2;
  return size;
}

uint64_t GrabReplyLimit() { return kNamedPipeMaxMessageSize - sizeof(TZVFMSPacketHeader); }

TZVFMSCommand* BuildGrabReply(uint32_t aRequestId, const uint8_t* aData1, uint32_t aSize1, bool aSecond,
                              const uint8_t* aData2, uint32_t aSize2) {
  const uint64_t size = GrabReplySize(aSize1, aSecond, aSecond ? aSize2 : 0);
  if (size > GrabReplyLimit()) throw Exception("BuildGrabReply: a reply of " + std::to_string(size) + " bytes is too large");
  TZVFMSCommand* reply = TZVFMSCommand::Create(static_cast<uint32_t>(size));
  uint8_t* out = reply->Data();
  StoreLE32(out, aRequestId);
  // The token-stream length leaves out the header and the reserved byte: 124 - 8 - 1 = 115, which
  // is 6 + 106 + 3.
  StoreLE32(out + 4, static_cast<uint32_t>(size - kGrabRequestFixed - 1));
  out += kGrabRequestFixed;
  out = PutCardinal(out, aSize1);
  out = PutData(out, aData1, aSize1);
  const uint8_t second = aSecond ? 1 : 0;
  out = PutToken(out, kTagBoolean, &second, 1);
  if (aSecond) {
    out = PutCardinal(out, aSize2);
    out = PutData(out, aData2, aSize2);
  }
  *out = 0;  // reserved
  return reply;
}
