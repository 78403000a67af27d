/*
 * Checks the status packet's byte layout, and that reading it back clamps the message to 2048
 * units and to what the payload holds, with zeroed fields when the payload is too short or null.
 */
#include "zvfmsapi/statuspacket.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(StatusPacket, RoundTripAndLayout) {
  const auto payload = BuildStatusPayload(TZVFMSStatusCode::scStarting, TZVFMSErrorCode::ecDiskFull, u"wait");
  EXPECT_EQ(1, payload[0]);
  // The error code sits at offset 4 and the length at offset 8, and the message units start at
  // offset 10.
  EXPECT_EQ(1, payload[4]);
  EXPECT_EQ(4, payload[8]);
  EXPECT_EQ('w', payload[10]);
  const TZVFMSStatusInfo info = ReadStatusPayload(payload.data(), payload.size());
  EXPECT_EQ(1u, info.fStatus);
  EXPECT_EQ(1u, info.fErrCode);
  EXPECT_EQ(u"wait", info.fMessage);
}

TEST(StatusPacket, LongMessagesAreCutAndLengthsNeverReadPastThePayload) {
  const auto full = BuildStatusPayload(TZVFMSStatusCode::scReady, TZVFMSErrorCode::ecUnknown, std::u16string(3000, u'x'));
  EXPECT_EQ(2048u, ReadStatusPayload(full.data(), full.size()).fMessage.size());

  // A short payload whose length field claims 2048 units: only what is there.
  std::vector<uint8_t> shortPayload(full.begin(), full.begin() + 16);
  // 16 bytes minus the 10-byte header leaves 6 bytes, so 3 UTF-16 units are read.
  EXPECT_EQ(3u, ReadStatusPayload(shortPayload.data(), shortPayload.size()).fMessage.size());
  // Three bytes cannot hold the status field, so it reads as 0.
  EXPECT_EQ(0u, ReadStatusPayload(shortPayload.data(), 3).fStatus);
  EXPECT_TRUE(ReadStatusPayload(nullptr, 0).fMessage.empty());
}

}  // namespace
