// The blocks of the plug-in manager, cycle manager, registry fixer and
// ignored-fonts features and of the change notifier's notifications, as the
// stand-in service (zvfmsd) and its hosts (zvfontctl, the tests) encode them:
// token streams (utils/serialization.h), one layout per block kind, described
// once in fontlibapi/fontlibapi_blocks.h and written and read through the
// generic codec (blockcodec.h). The library's nodes never use this unit; only
// the two ends do.
//
// Decoding raises EReadException for a block that does not follow its
// layout; a count is never trusted beyond the bytes that are left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/readerwriter.h"

namespace maintenanceblocks {

struct TPluginInfo {
  int32_t fId = 0;
  std::u16string fName;
  std::u16string fVersion;
  bool fInstalled = false;
};

struct TCycleInfo {
  uint32_t fCycle = 0;         // maintenance cycles run so far
  uint32_t fFontsChecked = 0;  // fonts the last cycle looked at
  uint32_t fActiveFonts = 0;
  std::u16string fState;
};

struct TRegistryIssue {
  uint32_t fId = 0;
  std::u16string fKey;      // the registry value the problem sits in
  std::u16string fProblem;
};

struct TIgnoredFont {
  uint32_t fId = 0;
  std::u16string fFamily;
  std::u16string fStyle;
  std::u16string fReason;
};

RawByteString EncodePlugins(const std::vector<TPluginInfo>& aPlugins);
std::vector<TPluginInfo> DecodePlugins(const RawByteString& aBlock);
RawByteString EncodeCycleInfo(const TCycleInfo& aInfo);
TCycleInfo DecodeCycleInfo(const RawByteString& aBlock);
RawByteString EncodeRegistryIssues(const std::vector<TRegistryIssue>& aIssues);
std::vector<TRegistryIssue> DecodeRegistryIssues(const RawByteString& aBlock);
RawByteString EncodeIgnoredFonts(const std::vector<TIgnoredFont>& aFonts);
std::vector<TIgnoredFont> DecodeIgnoredFonts(const RawByteString& aBlock);

// What the two values of a "GCHG" say happened to the group named by the first.
enum class TGroupChange : uint32_t { gcAdded = 1, gcChanged = 2, gcDeleted = 3, gcMoved = 4 };

}  // namespace maintenanceblocks
