/*
 * Lays out the handshake's CHAL, HAND and HSFL payloads byte by byte and reads them back. Integers
 * go through PutU32 and GetU32 low byte first whatever the host, while GUIDs are copied in their
 * in-memory layout. Scrambled ranges are shifted by a fixed offset after building, and shifted
 * back on a private copy before reading. Random bytes come from a per-thread std::random_device,
 * and the fail-code table gives each code one text for the side that sends it and one for the side
 * that receives it.
 */
#include "zvfmsapi/commands/handshakepayloads.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "hashing/crc32.h"
#include "platform/platform.h"
#include "utils/exceptions.h"

namespace {

struct FailTexts {
  const char* sender;
  const char* receiver;
};
// Indexed by fail code: entry N belongs to TZVFMSHandshakeFailCode value N, so the entries must
// stay in the enum's order.
constexpr FailTexts kFailTexts[] = {
    {"Handshake succeeded", "Unknown error"},
    {"Invalid packet size recieved", "Invalid packet size"},
    {"Invalid magic header received", "Invalid magic header"},
    {"Tried to connect with older protocol", "Client protocol version is too high"},
    {"Tried to connect with newer protocol",
     "Client protocol version is too low. Make sure you are starting the correct version."},
    {"Application rejected", "Invalid Client. Not allowed to connect to FontService."},
    {"Handshake took too long to complete", "Unknown error"},
    {"Handshake aborted", "Unknown error"},
    {"Protocol error", "Protocol error"},
    {"Unknown command received", "Unknown error"},
    {"%readmsg%", ""},
};

void PutGuid(uint8_t* aOut, const TGUID& aGuid) { std::memcpy(aOut, &aGuid, sizeof aGuid); }
TGUID GetGuid(const uint8_t* aIn) {
  TGUID guid;
  std::memcpy(&guid, aIn, sizeof guid);
  return guid;
}
// Least significant byte first, so 0x01020304 is written as 04 03 02 01.
void PutU32(uint8_t* aOut, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aOut[i] = static_cast<uint8_t>(aValue >> (8 * i));
}
uint32_t GetU32(const uint8_t* aIn) {
  return static_cast<uint32_t>(aIn[0]) | static_cast<uint32_t>(aIn[1]) << 8 | static_cast<uint32_t>(aIn[2]) << 16 |
         static_cast<uint32_t>(aIn[3]) << 24;
}

}  // namespace

// Codes above 10 get the fallback text. For code 10 the receiver side also gets the fallback,
// since ReadFailMessage shows the carried text for that code instead.
const char* FailCodeSenderText(uint8_t aCode) { return aCode <= 10 ? kFailTexts[aCode].sender : "Unknown error"; }
const char* FailCodeReceiverText(uint8_t aCode) { return aCode < 10 ? kFailTexts[aCode].receiver : "Unknown error"; }

// The arithmetic wraps modulo 256: 250 becomes 18 here, and Unscramble turns 18 back into 250.
void Scramble(uint8_t* aBytes, uint32_t aCount) noexcept {
  for (uint32_t i = 0; i < aCount; ++i) aBytes[i] = static_cast<uint8_t>(aBytes[i] + kScrambleOffset);
}
void Unscramble(uint8_t* aBytes, uint32_t aCount) noexcept {
  for (uint32_t i = 0; i < aCount; ++i) aBytes[i] = static_cast<uint8_t>(aBytes[i] - kScrambleOffset);
}

void RandomBytes(uint8_t* aBytes, uint32_t aCount) {
  // The system's entropy source: session values must not be guessable by
  // another process.
  static thread_local std::random_device source;
  // Each draw fills four bytes, low byte first. When the count is not a multiple of four, the high
  // bytes of the last draw are dropped: 6 bytes take two draws and use only 2 bytes of the second.
  for (uint32_t i = 0; i < aCount; i += 4) {
    const uint32_t word = source();
    for (uint32_t k = 0; k < 4 && i + k < aCount; ++k) aBytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
  }
}

TGUID NewSessionGuid() {
  TGUID guid;
  RandomBytes(reinterpret_cast<uint8_t*>(&guid), sizeof guid);
  return guid;
}

// Layout: bytes 0..3 hold the constant 2, 4..7 the timestamp, 8..55 the three GUIDs, 56..87 random
// bytes, 88..91 a CRC32 over bytes 8..87, and 92..107 stay zero. The CRC is computed before
// scrambling and lies inside the scrambled range 8..91.
std::array<uint8_t, kChallengeSize> BuildChallenge(const TChallengeFields& aFields) {
  std::array<uint8_t, kChallengeSize> out{};
  PutU32(out.data(), 2);
  PutU32(out.data() + 4, aFields.Timestamp);
  PutGuid(out.data() + 8, aFields.GuidServer);
  PutGuid(out.data() + 24, aFields.GuidClient);
  PutGuid(out.data() + 40, aFields.GuidApp);
  RandomBytes(out.data() + 56, 32);
  PutU32(out.data() + 88, Crc32(out.data() + 8, 80));
  Scramble(out.data() + kChallengeScrambleBegin, kChallengeScrambleEnd - kChallengeScrambleBegin);
  return out;
}

TChallengeFields ReadChallenge(const uint8_t (&aPayload)[kChallengeSize]) {
  // Works on a copy so the caller's received buffer stays scrambled.
  uint8_t plain[kChallengeSize];
  std::memcpy(plain, aPayload, kChallengeSize);
  Unscramble(plain + kChallengeScrambleBegin, kChallengeScrambleEnd - kChallengeScrambleBegin);
  return {GetU32(plain + 4), GetGuid(plain + 8), GetGuid(plain + 24), GetGuid(plain + 40)};
}

std::array<uint8_t, kHandSize> BuildHand(uint32_t aTickCount, const TGUID& aServerSessGuid) {
  std::array<uint8_t, kHandSize> out{};
  PutU32(out.data(), aTickCount);
  PutGuid(out.data() + 4, aServerSessGuid);
  // The whole packet is scrambled, the tick count included.
  Scramble(out.data(), kHandSize);
  return out;
}

TGUID ReadHandGuid(const uint8_t (&aPayload)[kHandSize]) {
  uint8_t plain[kHandSize];
  std::memcpy(plain, aPayload, kHandSize);
  Unscramble(plain, kHandSize);
  return GetGuid(plain + 4);
}

std::array<uint8_t, kFailSize> BuildFail(uint8_t aCode, const std::u16string& aMessage) {
  std::array<uint8_t, kFailSize> out{};
  out[0] = aCode;
  // At most 2048 UTF-16 units fit. The zero-filled array ends any shorter text: u"Hi" fills bytes
  // 1..4 with 48 00 69 00 and leaves byte 5 onward zero, which is where the reader stops.
  const size_t units = aMessage.size() < kFailTextBytes / 2 ? aMessage.size() : kFailTextBytes / 2;
  for (size_t i = 0; i < units; ++i) {
    out[1 + 2 * i] = static_cast<uint8_t>(aMessage[i]);
    out[2 + 2 * i] = static_cast<uint8_t>(aMessage[i] >> 8);
  }
  return out;
}

std::string ReadFailMessage(const uint8_t (&aPayload)[kFailSize]) {
  const uint8_t code = aPayload[0];
  if (code != static_cast<uint8_t>(TZVFMSHandshakeFailCode::hsfcUnknownReadMsg)) {
    return std::string("Handshake error: ") + FailCodeReceiverText(code);
  }
  std::u16string text;
  for (uint32_t i = 0; i < kFailTextBytes; i += 2) {  // never past the 4096-byte field
    // Each unit is read low byte first, matching BuildFail.
    const char16_t unit = static_cast<char16_t>(aPayload[1 + i] | aPayload[2 + i] << 8);
    if (unit == 0) break;
    text += unit;
  }
  return "Handshake error: " + platform::Utf16ToUtf8(text);
}

std::string GuidToString(const TGUID& aGuid) {
  // The braced form is 38 characters, so it fits in 40 with the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(aGuid.D1),
                aGuid.D2, aGuid.D3, aGuid.D4[0], aGuid.D4[1], aGuid.D4[2], aGuid.D4[3], aGuid.D4[4], aGuid.D4[5],
                aGuid.D4[6], aGuid.D4[7]);
  return text;
}
