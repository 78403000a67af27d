// The font status monitor against zvfmsd, which makes the first client that
// announces itself responsible, asks it for a broadcast (update id 1) and
// records every snapshot it receives (--snapshot-log). The snapshot carries
// the update id of the broadcast request, is stable while nothing changes,
// follows a font that is loaded and unloaded when the host reports the
// change, and a change nobody reports is found by the periodic check (its
// period shortened for the test).
//
// The user's font, cache and configuration folders point into a temporary
// directory (Linux): the tests never touch the real user's fonts. This
// program's test fonts are 8 and 9 (support/testfonts.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clientsession.h"
#include "fontlib/nodes/fontstatusmonitor/loadedmonitor.h"
#include "fontlibapi/fontstatusmonitor.h"
#include "platform/fontresources.h"
#include "platform/usersid.h"
#include "support/helper_program.h"
#include "support/testfonts.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kReportedFont = 8;
constexpr int kSilentFont = 9;

// One snapshot as zvfmsd recorded it.
struct Record {
  uint32_t connection = 0;
  int32_t update = 0;
  std::string hash;
  std::string user;
  std::vector<std::string> families;  // of every font, in order

  bool Lists(const std::string& aFamily) const {
    for (const std::string& family : families) {
      if (family == aFamily) return true;
    }
    return false;
  }
};

// zvfmsd's snapshot log: complete records only (a record ends with "end").
std::vector<Record> ReadLog(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::vector<Record> records;
  Record current;
  bool open = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("snapshot ", 0) == 0) {
      current = Record();
      std::istringstream words(line);
      std::string word, fonts, families, number;
      words >> word >> word >> current.connection >> word >> number >> word >> current.update >> word >> fonts >>
          word >> families >> word >> current.hash >> word >> current.user;
      open = true;
    } else if (line == "end") {
      if (open) records.push_back(current);
      open = false;
    } else if (open) {
      const size_t first = line.find('\t');
      const size_t second = line.find('\t', first + 1);
      if (first != std::string::npos && second != std::string::npos) {
        current.families.push_back(line.substr(first + 1, second - first - 1));
      }
    }
  }
  return records;
}

class FontStatus : public testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifndef _WIN32
    sHome = fs::temp_directory_path() / testsupport::UniqueName("zvf-fontstatus");
    fs::create_directories(sHome / "data" / "fonts");
    ASSERT_TRUE(platform::EnvironmentSet("HOME", sHome.string()));
    ASSERT_TRUE(platform::EnvironmentSet("XDG_DATA_HOME", (sHome / "data").string()));
    ASSERT_TRUE(platform::EnvironmentSet("XDG_CACHE_HOME", (sHome / "cache").string()));
    ASSERT_TRUE(platform::EnvironmentSet("XDG_CONFIG_HOME", (sHome / "config").string()));
    // Fonts loaded for the session go below the runtime folder.
    fs::create_directories(sHome / "run");
    fs::permissions(sHome / "run", fs::perms::owner_all);
    ASSERT_TRUE(platform::EnvironmentSet("XDG_RUNTIME_DIR", (sHome / "run").string()));
    // Another suite of this program may have had fontconfig load its
    // configuration under other folders: this process reloads it, as a
    // program that receives the broadcast does.
    platform::BroadcastFontChange();
#endif
  }
  static void TearDownTestSuite() {
    TFontLibLoadedMonitor::SetCheckPeriodForTests(0);
#ifndef _WIN32
    std::error_code ignored;
    fs::remove_all(sHome, ignored);
#endif
  }

  // A fresh zvfmsd recording into its own log, a ready client, and its
  // monitor checking every aPeriodMs.
  void Open(uint32_t aPeriodMs) {
    fLog = (fs::temp_directory_path() / testsupport::UniqueName("zvf-snapshots")).string();
    ASSERT_TRUE(fClient.Open({"--snapshot-log", fLog}));
    TFontLibLoadedMonitor::SetCheckPeriodForTests(aPeriodMs);
    fMonitor = fClient.Get<IFontLibFontStatusMonitor>(GUID_FONTSTATMONITOR);
    ASSERT_NE(fMonitor, nullptr);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(fLog, ignored);
  }

  // Waits until a recorded snapshot satisfies aWanted (calling aBetween, if
  // given, between looks); that snapshot, or a failure.
  template <class F, class G>
  testing::AssertionResult WaitForRecord(F aWanted, G aBetween, Record& aOut) {
    const bool found = PollUntil([&] {
      for (const Record& record : ReadLog(fLog)) {
        if (aWanted(record)) {
          aOut = record;
          return true;
        }
      }
      aBetween();
      return false;
    });
    if (found) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no such snapshot among " << ReadLog(fLog).size() << " recorded";
  }
  template <class F>
  testing::AssertionResult WaitForRecord(F aWanted, Record& aOut) {
    return WaitForRecord(aWanted, [] {}, aOut);
  }
  // Announces and waits for the snapshot that comes with responsibility.
  testing::AssertionResult BecomeResponsible(Record& aFirst) {
    fMonitor->AnnouncePassthrough();
    return WaitForRecord([](const Record&) { return true; }, aFirst);
  }

  static fs::path sHome;
  ReadyClient fClient;
  IFontLibFontStatusMonitor* fMonitor = nullptr;
  std::string fLog;
};

fs::path FontStatus::sHome;

TEST_F(FontStatus, SnapshotsCarryTheBroadcastUpdateIdAndAreStableWhileNothingChanges) {
  ASSERT_NO_FATAL_FAILURE(Open(3600 * 1000));
  Record first;
  ASSERT_TRUE(BecomeResponsible(first));
  EXPECT_EQ(first.user, platform::Utf16ToUtf8(platform::CurrentUserSidString()));
  // zvfmsd asked for a broadcast with update id 1; the snapshots the host's
  // reports cause from then on carry it.
  Record withId;
  ASSERT_TRUE(WaitForRecord([](const Record& aRecord) { return aRecord.update == 1; },
                            [this] { fMonitor->WMFontChangeReceived(); }, withId));
  const size_t seen = ReadLog(fLog).size();
  fMonitor->WMFontChangeReceived();
  Record next;
  ASSERT_TRUE(WaitForRecord([&](const Record&) { return ReadLog(fLog).size() > seen; }, next));
  const Record last = ReadLog(fLog).back();
  EXPECT_EQ(last.update, 1);
  EXPECT_EQ(last.hash, first.hash);
  EXPECT_EQ(last.families, first.families);
}

TEST_F(FontStatus, SnapshotFollowsAFontLoadedAndUnloadedWhenTheHostReportsIt) {
  ASSERT_NO_FATAL_FAILURE(Open(3600 * 1000));
  const std::string family = testsupport::TestFontFamily(kReportedFont);
  const std::u16string path = platform::Utf8ToUtf16(testsupport::TestFontPath(kReportedFont));
  Record before;
  ASSERT_TRUE(BecomeResponsible(before));
  ASSERT_FALSE(before.Lists(family));

  ASSERT_GT(platform::AddFontResource(path), 0);
  platform::BroadcastFontChange();
  fMonitor->WMFontChangeReceived();
  Record loaded;
  ASSERT_TRUE(WaitForRecord([&](const Record& aRecord) { return aRecord.Lists(family); }, loaded));
  EXPECT_NE(loaded.hash, before.hash);

  ASSERT_TRUE(platform::RemoveFontResource(path));
  platform::BroadcastFontChange();
  const size_t seen = ReadLog(fLog).size();
  fMonitor->WMFontChangeReceived();
  Record unloaded;
  ASSERT_TRUE(WaitForRecord([&](const Record&) { return ReadLog(fLog).size() > seen; }, unloaded));
  unloaded = ReadLog(fLog).back();
  EXPECT_FALSE(unloaded.Lists(family));
  EXPECT_EQ(unloaded.hash, before.hash);
}

TEST_F(FontStatus, PeriodicCheckFindsAChangeNobodyReported) {
  ASSERT_NO_FATAL_FAILURE(Open(100));
  const std::string family = testsupport::TestFontFamily(kSilentFont);
  const std::u16string path = platform::Utf8ToUtf16(testsupport::TestFontPath(kSilentFont));
  Record before;
  ASSERT_TRUE(BecomeResponsible(before));
  ASSERT_FALSE(before.Lists(family));

  // No broadcast and no report: only the monitor's own check can see it.
  ASSERT_GT(platform::AddFontResource(path), 0);
  Record added;
  ASSERT_TRUE(WaitForRecord([&](const Record& aRecord) { return aRecord.Lists(family); }, added));

  ASSERT_TRUE(platform::RemoveFontResource(path));
  const size_t seen = ReadLog(fLog).size();
  Record removed;
  ASSERT_TRUE(WaitForRecord(
      [&](const Record&) {
        const auto records = ReadLog(fLog);
        return records.size() > seen && !records.back().Lists(family);
      },
      removed));
}

}  // namespace
}  // namespace e2e
