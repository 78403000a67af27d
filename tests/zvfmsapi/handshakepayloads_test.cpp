/*
 * Tests the handshake payload builders and readers byte by byte: the challenge's scrambled range
 * and its CRC, the HAND round trip, HSFL text and its length limit, session GUIDs and their text
 * form, and how app info becomes an identity. Each test builds a payload, copies it into a plain
 * buffer as a receiver would hold it, then reads it back.
 */
#include "zvfmsapi/commands/handshakepayloads.h"

#include <gtest/gtest.h>

#include <cstring>

#include "hashing/crc32.h"
#include "zvfmsapi/identinfo.h"

namespace {

const TGUID kA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const TGUID kB = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {9, 10, 11, 12, 13, 14, 15, 16}};
const TGUID kC = {0xDEADBEEF, 0x0102, 0x0304, {0xE8, 0xE9, 0xFF, 0, 1, 2, 3, 4}};

TEST(HandshakePayloads, ChallengeIsScrambledOnlyInItsRangeAndCarriesAValidCrc) {
  const auto wire = BuildChallenge({0x01020304, kA, kB, kC});
  EXPECT_EQ(2u, wire[0]);
  EXPECT_EQ(0x04u, wire[4]);  // timestamp travels unscrambled
  // The first scrambled byte is the low byte of kA's first field (0x11) plus 24; HAND's first byte
  // shows the same +24 (77 gives 101).
  EXPECT_EQ(static_cast<uint8_t>(0x11 + 24), wire[8]);
  // Bytes from 92 on stay zero: the scrambled range is the 84 bytes from offset 8 through 91.
  for (uint32_t i = 92; i < kChallengeSize; ++i) EXPECT_EQ(0u, wire[i]);
  uint8_t plain[kChallengeSize];
  std::memcpy(plain, wire.data(), kChallengeSize);
  // Unscrambled, those 84 bytes are 80 bytes of fields followed at offset 88 by their CRC32.
  Unscramble(plain + 8, 84);
  uint32_t crc;
  std::memcpy(&crc, plain + 88, 4);
  EXPECT_EQ(Crc32(plain + 8, 80), crc);

  uint8_t received[kChallengeSize];
  std::memcpy(received, wire.data(), kChallengeSize);
  const TChallengeFields fields = ReadChallenge(received);
  EXPECT_EQ(0x01020304u, fields.Timestamp);
  EXPECT_EQ(kA, fields.GuidServer);
  EXPECT_EQ(kB, fields.GuidClient);
  EXPECT_EQ(kC, fields.GuidApp);
}

TEST(HandshakePayloads, HandRoundTripAndOneFlippedBitChangesTheGuid) {
  const auto wire = BuildHand(77, kC);
  uint8_t received[kHandSize];
  std::memcpy(received, wire.data(), kHandSize);
  EXPECT_EQ(static_cast<uint8_t>(77 + 24), received[0]);
  EXPECT_EQ(kC, ReadHandGuid(received));
  // Byte 10 falls inside the HAND's GUID, so the decoded GUID no longer matches.
  received[10] ^= 0x01;
  EXPECT_FALSE(ReadHandGuid(received) == kC);
}

TEST(HandshakePayloads, FailMessages) {
  auto read = [](const std::array<uint8_t, kFailSize>& aWire) {
    uint8_t received[kFailSize];
    std::memcpy(received, aWire.data(), kFailSize);
    return ReadFailMessage(received);
  };
  EXPECT_EQ("Handshake error: the service says no", read(BuildFail(10, u"the service says no")));
  // Only code 10 carries the sender's text; code 7 ignores it, code 1 has a fixed text, and an
  // unknown code such as 200 gives "Unknown error".
  EXPECT_EQ("Handshake error: Unknown error", read(BuildFail(7, u"ignored")));
  EXPECT_EQ("Handshake error: Invalid packet size", read(BuildFail(1, u"")));
  EXPECT_EQ("Handshake error: Unknown error", read(BuildFail(200, u"")));
  // A text that fills the whole field (no terminator) stops at the field's end.
  const std::u16string longText(5000, u'x');
  const auto wire = BuildFail(10, longText);
  // The 5000-character text is cut to the 2048 characters that fill the field.
  EXPECT_EQ(std::string("Handshake error: ") + std::string(2048, 'x'), read(wire));
  EXPECT_STREQ("Tried to connect with older protocol", FailCodeSenderText(3));
}

TEST(HandshakePayloads, SessionGuidsDiffer) {
  EXPECT_FALSE(NewSessionGuid() == NewSessionGuid());
  EXPECT_EQ("{DEADBEEF-0102-0304-E8E9-FF0001020304}", GuidToString(kC));
}

TEST(IdentInfo, AppInfoBytesBecomeTheIdentityPrefix) {
  TZVFMSAppInfo info{};
  info.Size = kZVFMSAppInfoSize;
  info.Valid = 7;
  std::memcpy(info.Id, u"KMCL", 8);
  info.Version = {11, 2, 3, 4};
  info.AppGUID = kA;
  const TZVFMSIdentInfo ident = IdentFromAppInfo(info);
  EXPECT_EQ(7, static_cast<int>(ident.Valid));
  const uint16_t major = ident.Version.Major;  // packed field: copy before binding a reference
  EXPECT_EQ(11, major);
  EXPECT_EQ(0x004C0043004D004BULL, IdentId(ident));  // "KMCL" as UTF-16LE
  const TGUID appGuid = ident.AppGUID, sessGuid = ident.SessGUID, zero{};
  EXPECT_EQ(kA, appGuid);
  // IdentFromAppInfo leaves the session GUID zero rather than generating one.
  EXPECT_EQ(zero, sessGuid);
}

}  // namespace
