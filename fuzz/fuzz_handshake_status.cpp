// Arbitrary bytes as the payloads a connection receives before and right
// after its handshake: the router's status packet (any length), and, where
// the bytes fill them, the challenge, the answer and the failure packet.
// Anything but a clean read (a crash, an over-read, a message longer than
// its field allows) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zvfmsapi/commands/handshakepayloads.h"
#include "zvfmsapi/statuspacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const TZVFMSStatusInfo status = ReadStatusPayload(aData, aSize);
  if (status.fMessage.size() > kStatusMessageMaxUnits) std::abort();
  // A status that reads must build again into one that reads the same.
  const auto rebuilt = BuildStatusPayload(static_cast<TZVFMSStatusCode>(status.fStatus),
                                          static_cast<TZVFMSErrorCode>(status.fErrCode), status.fMessage);
  const TZVFMSStatusInfo again = ReadStatusPayload(rebuilt.data(), rebuilt.size());
  if (again.fStatus != status.fStatus || again.fErrCode != status.fErrCode || again.fMessage != status.fMessage) {
    std::abort();
  }
  if (aSize >= kChallengeSize) {
    uint8_t challenge[kChallengeSize];
    std::memcpy(challenge, aData, kChallengeSize);
    (void)ReadChallenge(challenge);
  }
  if (aSize >= kHandSize) {
    uint8_t hand[kHandSize];
    std::memcpy(hand, aData, kHandSize);
    (void)ReadHandGuid(hand);
  }
  if (aSize >= kFailSize) {
    static uint8_t fail[kFailSize];
    std::memcpy(fail, aData, kFailSize);
    // "Handshake error: " and at most the field's 2048 code units as UTF-8.
    if (ReadFailMessage(fail).size() > 17 + 3 * 2048) std::abort();
  }
  return 0;
}
