// One log record of the log client (TNamedPipeObject) and its form on the log
// server's pipe: one pipe message per record, little-endian, no padding:
//
//   offset  size        field
//   0       4           Size: bytes of the record as sent = 30 + 2 * Length
//   4       4           ConnectID (the client's log signature)
//   8       4           ThreadID
//   12      8           Time (signed)
//   20      2           MessageType in the first byte, 0 in the second
//   22      4           Tag
//   26      4           Length: UTF-16 code units of Text (at most 8096)
//   30      2 * Length  Text, UTF-16LE, no terminator
//
// The log server's reply has the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TMessageType : uint8_t {
  mtCommand = 0,
  mtInfo = 1,
  mtWatch = 2,
  mtCounterTouch = 3,
  mtCounterRelease = 4,
  mtSystem = 5,
  mtAlert = 6,
};

// One log record in memory.
struct TNamedPipeObject {
  uint32_t ConnectID = 0;  // the client's log signature, filled in just before sending
  uint32_t ThreadID = 0;
  int64_t Time = 0;
  TMessageType MessageType = TMessageType::mtInfo;
  uint32_t Tag = 0;
  std::u16string LogMessage;
};

namespace logrecord {

inline constexpr size_t kSizeOffset = 0;
inline constexpr size_t kConnectIdOffset = 4;
inline constexpr size_t kThreadIdOffset = 8;
inline constexpr size_t kTimeOffset = 12;
inline constexpr size_t kMessageTypeOffset = 20;
inline constexpr size_t kTagOffset = 22;
inline constexpr size_t kLengthOffset = 26;
inline constexpr size_t kTextOffset = 30;
inline constexpr size_t kHeaderSize = kTextOffset;
inline constexpr size_t kMaxLength = 8096;                          // code units
inline constexpr size_t kMaxRecordSize = kHeaderSize + 2 * kMaxLength;  // 16222
static_assert(kMaxRecordSize == 16222);

// The record as sent. A message above kMaxLength code units is first cut to
// kMaxLength in aObject itself; Length stops at the first NUL code unit.
std::vector<uint8_t> Encode(TNamedPipeObject& aObject);

// Reads a record (or a reply) of aSize received bytes: false, with aObject
// untouched, when it is shorter than its header or its Length is above
// kMaxLength or runs past the bytes received. The Size field is not needed
// to read it and is not checked.
bool Decode(const uint8_t* aData, size_t aSize, TNamedPipeObject& aObject);

}  // namespace logrecord
