// The packet that crosses the pipe: a 68-byte header followed by DataSize
// payload bytes, one packet per pipe message. Wire integers are little-endian;
// every target of this library is little-endian, so the packed header is read
// and written in place (the header always starts an allocation, never at an
// unaligned offset of a larger buffer).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

// A four-character code in reading order, compared as one 32-bit value.
using TZVFMSSignature = uint32_t;
constexpr TZVFMSSignature MakeSignature(const char (&aCode)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(aCode[0])) | static_cast<uint32_t>(static_cast<uint8_t>(aCode[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(aCode[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(aCode[3])) << 24;
}
static_assert(MakeSignature("STAT") == 0x54415453, "signature byte order");

// The protocol's own command codes: the handshake's six and the router's
// status. Feature nodes keep theirs beside their payloads.
inline constexpr TZVFMSSignature kCmdInit = MakeSignature("INIT");  // client -> server: identity packet
inline constexpr TZVFMSSignature kCmdIden = MakeSignature("IDEN");  // server -> client: identity packet
inline constexpr TZVFMSSignature kCmdChal = MakeSignature("CHAL");  // server -> client: challenge
inline constexpr TZVFMSSignature kCmdHand = MakeSignature("HAND");  // client -> server: challenge answered
inline constexpr TZVFMSSignature kCmdHsok = MakeSignature("HSOK");  // server -> client: handshake completed
inline constexpr TZVFMSSignature kCmdHsfl = MakeSignature("HSFL");  // either way: handshake failed
inline constexpr TZVFMSSignature kCmdStat = MakeSignature("STAT");  // service -> client, node 0: status

enum class TZVFMSPacketPriority : uint32_t {
  ppNormal = 0,
  ppUltraLow = 1,
  ppLow = 2,
  ppHigh = 3,
  ppUltraHigh = 4,
  ppEmergency = 5,
};
// The send queue splits priorities into low-or-normal (0..2) and high (3..5).
constexpr bool IsHighPriority(uint32_t aPriority) { return aPriority >= 3 && aPriority <= 5; }

inline constexpr uint32_t kZVFMSBroadcastCID = 0xFFFFFFFF;
inline constexpr uint32_t kZVFMSPacketHeaderSize = 68;

#pragma pack(push, 1)
struct TZVFMSPacketHeader {
  uint32_t Version;    // reserved, 0
  uint32_t Size;       // reserved, 0
  uint32_t SourceCID;  // overwritten on receipt with the receiving connection's id
  uint32_t DestCID;
  uint32_t SourceNID;
  uint32_t DestNID;
  uint32_t SourcePID;
  uint32_t DestPID;
  uint32_t Priority;
  uint32_t Command;
  uint32_t Tags[4];
  uint32_t DataSize;
  uint32_t DataSum;   // reserved, 0
  uint32_t Checksum;  // reserved, 0
};
#pragma pack(pop)
using PZVFMSPacketHeader = TZVFMSPacketHeader*;

static_assert(sizeof(TZVFMSPacketHeader) == kZVFMSPacketHeaderSize, "packet header is 68 bytes");
static_assert(offsetof(TZVFMSPacketHeader, Version) == 0);
static_assert(offsetof(TZVFMSPacketHeader, Size) == 4);
static_assert(offsetof(TZVFMSPacketHeader, SourceCID) == 8);
static_assert(offsetof(TZVFMSPacketHeader, DestCID) == 12);
static_assert(offsetof(TZVFMSPacketHeader, SourceNID) == 16);
static_assert(offsetof(TZVFMSPacketHeader, DestNID) == 20);
static_assert(offsetof(TZVFMSPacketHeader, SourcePID) == 24);
static_assert(offsetof(TZVFMSPacketHeader, DestPID) == 28);
static_assert(offsetof(TZVFMSPacketHeader, Priority) == 32);
static_assert(offsetof(TZVFMSPacketHeader, Command) == 36);
static_assert(offsetof(TZVFMSPacketHeader, Tags) == 40);
static_assert(offsetof(TZVFMSPacketHeader, DataSize) == 56);
static_assert(offsetof(TZVFMSPacketHeader, DataSum) == 60);
static_assert(offsetof(TZVFMSPacketHeader, Checksum) == 64);
