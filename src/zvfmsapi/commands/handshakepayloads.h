// The payloads of the handshake's challenge (CHAL), answer (HAND) and failure
// (HSFL) commands: building, scrambling and reading them. Pure data; the
// handshake handler sends and receives them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fontlibapi/interfaces_base.h"

inline constexpr uint32_t kChallengeSize = 108;
inline constexpr uint32_t kHandSize = 20;
inline constexpr uint32_t kFailSize = 4097;
inline constexpr uint32_t kFailTextBytes = 4096;
// Scrambled ranges: CHAL bytes 8..91, all of HAND. Each byte travels + 24.
inline constexpr uint32_t kChallengeScrambleBegin = 8;
inline constexpr uint32_t kChallengeScrambleEnd = 92;
inline constexpr uint8_t kScrambleOffset = 24;

enum class TZVFMSHandshakeFailCode : uint8_t {
  hsfcSuccess = 0,
  hsfcFailInvalidSize = 1,
  hsfcFailInvalidMagic = 2,
  hsfcFailVersionHigh = 3,
  hsfcFailVersionLow = 4,
  hsfcFailInvalidApp = 5,
  hsfcFailTimeout = 6,
  hsfcFailAbort = 7,
  hsfcProtocolError = 8,
  hsfcUnknownCommand = 9,
  hsfcUnknownReadMsg = 10,
};

// The text the sender logs for a fail code, and the text the receiver shows.
const char* FailCodeSenderText(uint8_t aCode);
const char* FailCodeReceiverText(uint8_t aCode);

void Scramble(uint8_t* aBytes, uint32_t aCount) noexcept;
void Unscramble(uint8_t* aBytes, uint32_t aCount) noexcept;

// A fresh, unpredictable 128-bit value (session GUIDs, challenge bytes).
TGUID NewSessionGuid();
void RandomBytes(uint8_t* aBytes, uint32_t aCount);

struct TChallengeFields {
  uint32_t Timestamp;
  TGUID GuidServer;
  TGUID GuidClient;
  TGUID GuidApp;
};
// The 108-byte challenge, already scrambled for the wire.
std::array<uint8_t, kChallengeSize> BuildChallenge(const TChallengeFields& aFields);
// Reads a received (scrambled) challenge; the CRC is not checked.
TChallengeFields ReadChallenge(const uint8_t (&aPayload)[kChallengeSize]);

// The 20-byte answer, already scrambled: the client's tick count and the
// server's session GUID as received.
std::array<uint8_t, kHandSize> BuildHand(uint32_t aTickCount, const TGUID& aServerSessGuid);
// The server session GUID carried in a received (scrambled) answer.
TGUID ReadHandGuid(const uint8_t (&aPayload)[kHandSize]);

// The 4097-byte failure packet: the code and the UTF-16 text, truncated to the field.
std::array<uint8_t, kFailSize> BuildFail(uint8_t aCode, const std::u16string& aMessage);
// "Handshake error: " and the receiver's text; for code 10 the carried text,
// read up to its first zero code unit and never past the 4096-byte field.
std::string ReadFailMessage(const uint8_t (&aPayload)[kFailSize]);

std::string GuidToString(const TGUID& aGuid);
