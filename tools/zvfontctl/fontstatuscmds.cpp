/*
 * Builds the session's font snapshot by encoding it the way the library's monitor would and
 * decoding it back, then either prints it by family as text or JSON, or polls it and reports each
 * change. TakeSnapshot is the single source for both commands. FontsList needs no client.
 * FontsWatch needs a connected client and announces passthrough before its first snapshot. It then
 * compares snapshot hashes between polls and, on a change, tells the monitor and prints the fonts
 * added and removed.
 */
#include "fontstatuscmds.h"

#include <cstdio>
#include <set>
#include <string>

#include "featureholder.h"
#include "json.h"
#include "output.h"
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
  // TEnumFonts is its own lock, and holding it across the refresh, the user stamp and the
  // serialization keeps all three on one state of the enumeration.
  TLockGuard<TCriticalSection> guard(aFonts);
  aFonts.Refresh();
  aFonts.SetUserSid(platform::CurrentUserSidString());
  return fs::DecodeFontSnapshot(aFonts.SerializeSnapshot(0));
}

// Any type code other than 2, 3 and 5 prints as "other".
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

void PrintSummary(const fs::TFontSnapshot& aSnapshot, std::FILE* aTo = stdout) {
  std::fprintf(aTo, "%zu font(s) in %zu families, hash %08X, user %s\n", aSnapshot.fFonts.size(),
              fs::Families(aSnapshot).size(), fs::SnapshotHash(aSnapshot), U8(aSnapshot.fUserSid).c_str());
}

// Each key is the face name, a newline, then the full name, so a face "Arial" with full name
// "Arial Bold" becomes "Arial\nArial Bold". Fonts with equal keys collapse into one entry.
std::set<std::u16string> FullNames(const fs::TFontSnapshot& aSnapshot) {
  std::set<std::u16string> names;
  for (const fs::TSnapshotFont& font : aSnapshot.fFonts) names.insert(font.fFaceName + u"\n" + font.fFullName);
  return names;
}

// Prints only the keys of aTo that aFrom lacks, so FontsWatch calls it twice with the sets swapped
// to get additions and removals. The key is split at its first newline to print the full name
// first and the face name in parentheses.
void PrintDifference(const std::set<std::u16string>& aFrom, const std::set<std::u16string>& aTo, const char* aSign) {
  for (const std::u16string& key : aTo) {
    if (aFrom.count(key) != 0) continue;
    const size_t cut = key.find(u'\n');
    std::printf("  %s %s (%s)\n", aSign, U8(key.substr(cut + 1)).c_str(), U8(key.substr(0, cut)).c_str());
  }
}

}  // namespace

int FontsList(const TCommandLine& aLine) {
  TEnumFonts fonts;
  const fs::TFontSnapshot snapshot = TakeSnapshot(fonts);
  if (aLine.fJson) {
    TJson families = TJson::array();
    for (const auto& family : fs::Families(snapshot)) {
      TJson faces = TJson::array();
      for (const fs::TSnapshotFont* font : family.second) {
        faces.push_back({{"full_name", U8(font->fFullName)}, {"style", U8(font->fStyle)}, {"weight", font->fWeight},
                         {"italic", font->fItalic}, {"fixed_pitch", font->fMono}, {"symbol", font->fSymbol},
                         {"type", TypeName(font->fType)}});
      }
      families.push_back({{"family", U8(family.first)}, {"fonts", faces}});
    }
    PrintJson({{"fonts", snapshot.fFonts.size()}, {"hash", fs::SnapshotHash(snapshot)}, {"user", U8(snapshot.fUserSid)},
               {"families", families}});
    return kExitOk;
  }
  PrintSummary(snapshot);
  for (const auto& family : fs::Families(snapshot)) {
    std::printf("%s\n", U8(family.first).c_str());
    for (const fs::TSnapshotFont* font : family.second) std::printf("  %s\n", FontText(*font).c_str());
  }
  std::fflush(stdout);
  return kExitOk;
}

int FontsWatch(IZVFMSClient* aClient, const TCommandLine& aLine) {
  const uint32_t count = aLine.fCount, timeoutMs = aLine.fTimeoutMs, periodMs = aLine.fPeriodMs;
  Feature<IFontLibFontStatusMonitor> monitor(aClient, GUID_FONTSTATMONITOR);
  if (!monitor) return kExitFailed;
  monitor->AnnouncePassthrough();
  TEnumFonts fonts;
  fs::TFontSnapshot last = TakeSnapshot(fonts);
  // In verbose mode "watching: " and the first summary go to stderr, completing one line, so
  // stdout carries only the changes.
  if (VerboseFlag()) {
    std::fprintf(stderr, "watching: ");
    std::fflush(stderr);
  }
  if (VerboseFlag()) PrintSummary(last, stderr);
  uint32_t changes = 0;
  const uint64_t deadline = platform::TickCount64() + timeoutMs;
  // A poll can start just before the deadline and still sleep a full period, so the loop may
  // overshoot timeoutMs by up to periodMs.
  while (changes < count && platform::TickCount64() < deadline) {
    platform::SleepMs(periodMs);  // nothing signals a font change here: the session is looked at
    fs::TFontSnapshot now = TakeSnapshot(fonts);
    // Snapshots with equal hashes count as unchanged, so nothing is printed and the monitor is not
    // told.
    if (fs::SnapshotHash(now) == fs::SnapshotHash(last)) continue;
    ++changes;
    monitor->WMFontChangeReceived();  // the host's part: the library sends the service the new snapshot
    std::printf("change %u: ", changes);
    PrintSummary(now);
    const auto before = FullNames(last), after = FullNames(now);
    PrintDifference(before, after, "+");
    PrintDifference(after, before, "-");
    std::fflush(stdout);
    // The baseline moves only after a reported change, so each poll is compared with the last
    // snapshot that was printed.
    last = std::move(now);
  }
  // Reaching the deadline with fewer than count changes gives kExitTimedOut, even if some changes
  // were printed.
  if (changes < count) {
    std::fprintf(stderr, "zvfontctl: fewer than %u font change(s) within %u ms\n", count, timeoutMs);
    return kExitTimedOut;
  }
  return kExitOk;
}

}  // namespace zvfontctl
