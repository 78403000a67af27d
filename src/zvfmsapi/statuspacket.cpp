/*
 * Packs and unpacks the status payload: status at offset 0, error code at 4, a 16-bit unit count
 * at 8, then the UTF-16 message from 10, all little-endian.
 */
#include "zvfmsapi/statuspacket.h"

#include "utils/endian.h"

std::array<uint8_t, kStatusPacketSize> BuildStatusPayload(TZVFMSStatusCode aStatus, TZVFMSErrorCode aErrCode,
                                                          const std::u16string& aMessage) {
  std::array<uint8_t, kStatusPacketSize> out{};
  StoreLE32(out.data(), static_cast<uint32_t>(aStatus));
  StoreLE32(out.data() + 4, static_cast<uint32_t>(aErrCode));
  // Longer messages are cut to 2048 units, so 10 + 2 * 2048 = 4106 bytes always fits; unused bytes
  // stay zero.
  const size_t units = aMessage.size() < kStatusMessageMaxUnits ? aMessage.size() : kStatusMessageMaxUnits;
  StoreLE16(out.data() + 8, static_cast<uint16_t>(units));
  for (size_t i = 0; i < units; ++i) StoreLE16(out.data() + 10 + 2 * i, static_cast<uint16_t>(aMessage[i]));
  return out;
}

TZVFMSStatusInfo ReadStatusPayload(const uint8_t* aData, size_t aSize) {
  TZVFMSStatusInfo info;
  if (aSize >= 4) info.fStatus = LoadLE32(aData);
  if (aSize >= 8) info.fErrCode = LoadLE32(aData + 4);
  if (aSize < 10) return info;
  size_t units = LoadLE16(aData + 8);
  if (units > kStatusMessageMaxUnits) units = kStatusMessageMaxUnits;
  // A 20-byte payload claiming 100 units yields (20 - 10) / 2 = 5 units.
  const size_t available = (aSize - 10) / 2;
  if (units > available) units = available;
  info.fMessage.resize(units);
  for (size_t i = 0; i < units; ++i) info.fMessage[i] = static_cast<char16_t>(LoadLE16(aData + 10 + 2 * i));
  return info;
}
