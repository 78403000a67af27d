/*
 * Builds handshake identity values: one 64-bit key from Id's four code units, and an identity
 * record copied from application info.
 */
#include "zvfmsapi/identinfo.h"

#include <cstring>

uint64_t IdentId(const TZVFMSIdentInfo& aIdent) {
  uint64_t id = 0;
  // Id[3] is shifted in first, so Id[0] ends up in the low 16 bits.
  for (int i = 3; i >= 0; --i) id = (id << 16) | static_cast<uint16_t>(aIdent.Id[i]);
  return id;
}

TZVFMSIdentInfo IdentFromAppInfo(const TZVFMSAppInfo& aAppInfo) {
  TZVFMSIdentInfo ident;
  std::memset(&ident, 0, sizeof ident);
  std::memcpy(&ident, reinterpret_cast<const uint8_t*>(&aAppInfo) + offsetof(TZVFMSAppInfo, Valid),
              offsetof(TZVFMSIdentInfo, SessGUID));
  return ident;
}
