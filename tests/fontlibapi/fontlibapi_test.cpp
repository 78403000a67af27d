#include <gtest/gtest.h>

#include <string>

#include "fontlibapi/fontlibapi.h"

namespace {

// The GUID's bytes in text order (hex digits in pairs), zero bytes as spaces.
std::string Spelled(const TGUID& aGuid) {
  const uint8_t bytes[16] = {static_cast<uint8_t>(aGuid.D1 >> 24), static_cast<uint8_t>(aGuid.D1 >> 16),
                             static_cast<uint8_t>(aGuid.D1 >> 8),  static_cast<uint8_t>(aGuid.D1),
                             static_cast<uint8_t>(aGuid.D2 >> 8),  static_cast<uint8_t>(aGuid.D2),
                             static_cast<uint8_t>(aGuid.D3 >> 8),  static_cast<uint8_t>(aGuid.D3),
                             aGuid.D4[0], aGuid.D4[1], aGuid.D4[2], aGuid.D4[3],
                             aGuid.D4[4], aGuid.D4[5], aGuid.D4[6], aGuid.D4[7]};
  std::string text;
  for (uint8_t b : bytes) text += b == 0 ? ' ' : static_cast<char>(b);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(FeatureGuids, EachSpellsItsName) {
  const struct {
    TGUID guid;
    const char* name;
  } table[] = {
      {GUID_VIEWGENERATOR, "VIEWGENERATOR"},     {GUID_SETTINGS, "SETTINGS"},
      {GUID_PREVIEWGENERATOR, "PREVIEWGENERATOR"}, {GUID_PLUGINMANAGER, "PLUGINMANAGER"},
      {GUID_CYCLEMANAGER, "CYCLEMANAGER"},       {GUID_USERDATAMANAGER, "USERDATAMANAGER"},
      {GUID_GROUPMANAGER, "GROUPMANAGER"},       {GUID_FONTSTATMONITOR, "FONTSTATMONITOR"},
      {GUID_FONTOPERATOR, "FONTOPERATOR"},       {GUID_SUMMARYGENERATOR, "SUMMARYGENERATOR"},
      {GUID_CHANGENOTIFIER, "CHANGENOTIFIER"},   {GUID_UNCLOCATOR, "UNCLOCATOR"},
      {GUID_LIBRARYMANAGER, "LIBRARYMANAGER"},   {GUID_REGISTRYFIXER, "REGISTRYFIXER"},
      {GUID_IGNOREDFONTS, "IGNOREDFONTS"},
  };
  for (const auto& row : table) EXPECT_EQ(row.name, Spelled(row.guid));
}

}  // namespace
