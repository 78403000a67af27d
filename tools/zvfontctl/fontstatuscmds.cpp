#include "fontstatuscmds.h"

#include <cstdio>
#include <set>
#include <string>

#include "featureholder.h"
#include "fontlibapi/fontstatusmonitor.h"
#include "platform/platform.h"
#include "platform/usersid.h"
#include "utils/enumfonts.h"
#include "zvfmsapi/nodes/fontsnapshot.h"

namespace zvfontctl {

namespace {

namespace fs = fontsnapshot;

std::string U8(const std::u16string& aText) { return platform::Utf16ToUtf8(aText); }

// The snapshot the library's monitor would send now, read back as the
// service reads it.
fs::TFontSnapshot TakeSnapshot(TEnumFonts& aFonts) {
  TLockGuard<TCriticalSection> guard(aFonts);
  aFonts.Refresh();
  aFonts.SetUserSid(platform::CurrentUserSidString());
  return fs::DecodeFontSnapshot(aFonts.SerializeSnapshot(0));
}

const char* TypeName(uint32_t aType) {
  switch (aType) {
    case 2: return "TrueType";
    case 3: return "OpenType (CFF)";
    case 5: return "Type 1";
    default: return "other";
  }
}

std::string FontText(const fs::TSnapshotFont& aFont) {
  std::string text = U8(aFont.fFullName) + "  (" + U8(aFont.fStyle) + ", weight " + std::to_string(aFont.fWeight);
  if (aFont.fItalic) text += ", italic";
  if (aFont.fMono) text += ", fixed pitch";
  if (aFont.fSymbol) text += ", symbol";
  return text + ", " + TypeName(aFont.fType) + ")";
}

void PrintSummary(const fs::TFontSnapshot& aSnapshot) {
  std::printf("%zu font(s) in %zu families, hash %08X, user %s\n", aSnapshot.fFonts.size(),
              fs::Families(aSnapshot).size(), fs::SnapshotHash(aSnapshot), U8(aSnapshot.fUserSid).c_str());
}

std::set<std::u16string> FullNames(const fs::TFontSnapshot& aSnapshot) {
  std::set<std::u16string> names;
  for (const fs::TSnapshotFont& font : aSnapshot.fFonts) names.insert(font.fFaceName + u"\n" + font.fFullName);
  return names;
}

void PrintDifference(const std::set<std::u16string>& aFrom, const std::set<std::u16string>& aTo, const char* aSign) {
  for (const std::u16string& key : aTo) {
    if (aFrom.count(key) != 0) continue;
    const size_t cut = key.find(u'\n');
    std::printf("  %s %s (%s)\n", aSign, U8(key.substr(cut + 1)).c_str(), U8(key.substr(0, cut)).c_str());
  }
}

bool ParseNumber(const std::string& aText, uint32_t aMax, uint32_t& aValue) {
  if (aText.empty() || aText.size() > 9 || aText.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long value = std::stoul(aText);
  if (value > aMax) return false;
  aValue = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

bool IsFontStatusCommand(const std::vector<std::string>& aArgs) {
  return aArgs.size() >= 2 && aArgs[0] == "fonts" && (aArgs[1] == "list" || aArgs[1] == "watch");
}

int FontsList() {
  TEnumFonts fonts;
  const fs::TFontSnapshot snapshot = TakeSnapshot(fonts);
  PrintSummary(snapshot);
  for (const auto& family : fs::Families(snapshot)) {
    std::printf("%s\n", U8(family.first).c_str());
    for (const fs::TSnapshotFont* font : family.second) std::printf("  %s\n", FontText(*font).c_str());
  }
  std::fflush(stdout);
  return 0;
}

int FontsWatch(IZVFMSClient* aClient, const std::vector<std::string>& aArgs) {
  uint32_t count = 0, timeoutMs = 30000, periodMs = 1000;
  for (size_t i = 2; i < aArgs.size(); i += 2) {
    uint32_t* target = aArgs[i] == "--count" ? &count
                       : aArgs[i] == "--timeout-ms" ? &timeoutMs
                       : aArgs[i] == "--period-ms" ? &periodMs
                                                   : nullptr;
    if (target == nullptr || i + 1 >= aArgs.size() || !ParseNumber(aArgs[i + 1], 3600000, *target) ||
        (target == &periodMs && periodMs == 0)) {
      std::fprintf(stderr, "usage: zvfontctl fonts watch [--count N] [--timeout-ms N] [--period-ms N]\n");
      return 2;
    }
  }
  Feature<IFontLibFontStatusMonitor> monitor(aClient, GUID_FONTSTATMONITOR);
  if (!monitor) return 1;
  monitor->AnnouncePassthrough();
  TEnumFonts fonts;
  fs::TFontSnapshot last = TakeSnapshot(fonts);
  std::printf("watching: ");
  PrintSummary(last);
  std::fflush(stdout);
  uint32_t changes = 0;
  const uint64_t deadline = platform::TickCount64() + timeoutMs;
  while ((count == 0 || changes < count) && platform::TickCount64() < deadline) {
    platform::SleepMs(periodMs);  // nothing signals a font change here: the session is looked at
    fs::TFontSnapshot now = TakeSnapshot(fonts);
    if (fs::SnapshotHash(now) == fs::SnapshotHash(last)) continue;
    ++changes;
    monitor->WMFontChangeReceived();  // the host's part: the library sends the service the new snapshot
    std::printf("change %u: ", changes);
    PrintSummary(now);
    const auto before = FullNames(last), after = FullNames(now);
    PrintDifference(before, after, "+");
    PrintDifference(after, before, "-");
    std::fflush(stdout);
    last = std::move(now);
  }
  if (count > 0 && changes < count) {
    std::fprintf(stderr, "zvfontctl: fewer than %u font change(s) within %u ms\n", count, timeoutMs);
    return 1;
  }
  return 0;
}

}  // namespace zvfontctl
