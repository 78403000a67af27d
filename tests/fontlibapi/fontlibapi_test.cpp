/*
 * Checks that each feature GUID constant, read back through GuidSpelledName, gives the feature's
 * name in capitals. One table row per constant, one expectation per row.
 */
#include <gtest/gtest.h>

#include <string>

#include "fontlib/clientnodes.h"
#include "fontlibapi/fontlibapi.h"

namespace {

// The registry's reading of a GUID, without the padding spaces.
std::string Spelled(const TGUID& aGuid) {
  std::string text = GuidSpelledName(aGuid);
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
  // The expected name goes first, so a failure prints the constant's name beside what its GUID
  // spelled.
  for (const auto& row : table) EXPECT_EQ(row.name, Spelled(row.guid));
}

}  // namespace
