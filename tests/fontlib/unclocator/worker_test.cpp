// The indexer thread against generated folder trees: what each cycle's
// packets hold, in which order folders are walked, when packets leave, the
// .pfm/.pfb pairing, single files, folders that cannot be listed and abort.
#include "fontlib/unclocator/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "fontlib/unclocator/fixturetree.h"
#include "fontlib/unclocator/packets.h"

namespace {

using testsupport::FixtureTree;
using testsupport::FontsByPath;
using testsupport::Names;
using testsupport::PacketCollector;
using testsupport::ScanOrder;

class Indexer : public testing::Test {
 protected:
  void SetUp() override {
    fWorker = TThreadEx::Create<TUNCLocatorWorker>();
    fWorker->SetOnDataReady([this](const RawByteString& aData) { fPackets(aData); });
  }
  // Time never decides a test: the clock stands still, or every reading of it
  // is past the packet interval (a packet at every check).
  void FreezeClock() {
    fWorker->SetTickSourceForTests([] { return 0u; });
  }
  void RushClock() {
    fWorker->SetTickSourceForTests([this] { return fNow.fetch_add(TUNCLocatorWorker::kCommitIntervalMs + 1); });
  }

  std::atomic<uint32_t> fNow{0};
  PacketCollector fPackets;
  std::unique_ptr<TUNCLocatorWorker> fWorker;
};

// Holds the worker after a chosen pass until the test lets it go on.
class PassGate {
 public:
  explicit PassGate(int aHoldAfter) : fHoldAfter(aHoldAfter) {}
  void operator()() {
    std::unique_lock<std::mutex> lock(fLock);
    if (++fPasses != fHoldAfter) return;
    fHeld = true;
    fChanged.notify_all();
    fChanged.wait(lock, [&] { return fReleased; });
  }
  void WaitHeld() {
    std::unique_lock<std::mutex> lock(fLock);
    ASSERT_TRUE(fChanged.wait_for(lock, std::chrono::seconds(30), [&] { return fHeld; }));
  }
  void Release() {
    std::lock_guard<std::mutex> guard(fLock);
    fReleased = true;
    fChanged.notify_all();
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  const int fHoldAfter;
  int fPasses = 0;
  bool fHeld = false, fReleased = false;
};

TEST_F(Indexer, AnEmptyFolderGivesItsRootRecordThenTheClosingPacket) {
  FixtureTree tree("unc-empty");
  FreezeClock();
  fWorker->IndexDirectory(tree.Request(), true, false, 42);
  const auto packets = fPackets.WaitForClosing();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].fCycleId, 1u);
  EXPECT_EQ(packets[0].fPacketCounter, 1u);
  EXPECT_FALSE(packets[0].fLast);
  ASSERT_EQ(packets[0].fRecords.size(), 1u);
  const auto& root = packets[0].fRecords[0];
  EXPECT_FALSE(root.fSingleFile);
  EXPECT_EQ(root.fFlags, ujfRootFolder | ujfScanned);
  EXPECT_EQ(root.fLibId, 42u);
  EXPECT_EQ(root.fPath, tree.Request());
  EXPECT_TRUE(root.fFiles.empty());
  EXPECT_NE(root.fTouched, 0u);
  EXPECT_EQ(packets[1].fPacketCounter, 2u);
  EXPECT_TRUE(packets[1].fLast);
  EXPECT_TRUE(packets[1].fRecords.empty());
}

TEST_F(Indexer, ThePacketLeavesAsSoonAsThe8000thFontIsFound) {
  FixtureTree tree("unc-8000");
#ifdef _WIN32
  // Making 8,000 files under wine takes minutes: the same rule at a tenth.
  const uint32_t limit = TUNCLocatorWorker::kCommitFontLimit / 10;
  fWorker->SetFontLimitForTests(limit);
#else
  const uint32_t limit = TUNCLocatorWorker::kCommitFontLimit;
#endif
  const uint32_t count = limit + 1;
  for (uint32_t i = 0; i < count; ++i) tree.File("f" + std::to_string(i) + ".ttf");
  FreezeClock();
  fWorker->IndexDirectory(tree.Request(), false, false, 1);
  const auto packets = fPackets.WaitForClosing();
  ASSERT_GE(packets.size(), 3u);
  // Mid-listing: 8000 fonts, the folder not yet marked listed.
  ASSERT_EQ(packets[0].fRecords.size(), 1u);
  EXPECT_EQ(packets[0].fRecords[0].fFiles.size(), limit);
  EXPECT_EQ(packets[0].fRecords[0].fFlags, ujfRootFolder);
  // The rest once the listing ended, then the closing packet.
  ASSERT_EQ(packets[1].fRecords.size(), 1u);
  EXPECT_EQ(packets[1].fRecords[0].fFiles.size(), 1u);
  EXPECT_EQ(packets[1].fRecords[0].fFlags, ujfRootFolder | ujfScanned | ujfPreCommit);
  EXPECT_TRUE(packets.back().fLast);
  EXPECT_EQ(FontsByPath(packets)[tree.Request()].size(), count);
}

// root: a.ttf b.txt .hidden/h.ttf s1/c.otf s1/deep/d.ttc s2/E.TTF
struct WalkCase {
  const char* name;
  bool recursive;
  bool allFiles;
  std::vector<std::pair<std::string, std::vector<std::u16string>>> fonts;  // folder -> fonts
};

class IndexerWalk : public Indexer, public testing::WithParamInterface<WalkCase> {};

TEST_P(IndexerWalk, ReportsTheFontsOfTheFoldersItWalks) {
  const WalkCase& walk = GetParam();
  FixtureTree tree("unc-walk");
  for (const char* file : {"a.ttf", "b.txt", ".hidden/h.ttf", "s1/c.otf", "s1/deep/d.ttc", "s2/E.TTF"}) {
    tree.File(file, 10);
  }
  RushClock();
  fWorker->IndexDirectory(tree.Request(), walk.recursive, walk.allFiles, 3);
  const auto packets = fPackets.WaitForClosing();
  auto fonts = FontsByPath(packets);
  std::vector<std::u16string> folders;
  for (const auto& [path, list] : fonts) folders.push_back(path);
  std::vector<std::u16string> expected;
  for (const auto& [folder, names] : walk.fonts) {
    const std::u16string path = tree.Request(folder);
    expected.push_back(path);
    EXPECT_EQ(Names(fonts[path]), names) << folder;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folders, expected);
  for (const auto& packet : packets) {
    for (const auto& record : packet.fRecords) EXPECT_EQ(record.fLibId, 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexerWalk,
    testing::Values(WalkCase{"flat", false, false, {{"", {u"a.ttf"}}}},
                    WalkCase{"flatAllFiles", false, true, {{"", {u"a.ttf", u"b.txt"}}}},
                    WalkCase{"recursive",
                             true,
                             false,
                             {{"", {u"a.ttf"}}, {"s1", {u"c.otf"}}, {"s1/deep", {u"d.ttc"}}, {"s2", {u"E.TTF"}}}}),
    [](const testing::TestParamInfo<WalkCase>& aInfo) { return std::string(aInfo.param.name); });

TEST_F(Indexer, SubFoldersAreWalkedDepthFirstInListingOrder) {
  FixtureTree tree("unc-dfs");
  for (const char* file : {"p/x/1.ttf", "p/x/y/2.ttf", "p/z/3.ttf", "q/4.ttf", "r/w/5.ttf"}) tree.File(file);
  RushClock();  // a packet before every folder: the first packet marking a folder listed tells when it was
  fWorker->IndexDirectory(tree.Request(), true, false, 1);
  const auto order = ScanOrder(fPackets.WaitForClosing());
  // The expected walk, from the same listings the worker sees.
  std::vector<std::u16string> expected;
  std::function<void(const std::u16string&)> walk = [&](const std::u16string& aFolder) {
    expected.push_back(aFolder);
    std::vector<std::u16string> subs;
    platform::DirectoryList(aFolder, [&](const platform::DirectoryEntry& aEntry) {
      if (aEntry.directory) subs.push_back(aFolder + aEntry.name + u"\\");
      return true;
    });
    for (const auto& sub : subs) walk(sub);
  };
  walk(tree.Request());
  EXPECT_EQ(order, expected);
}

TEST_F(Indexer, PfmFilesCarryTheirPfbFromTheirFolderOrTheOneAbove) {
  FixtureTree tree("unc-pfm");
  tree.File("x.pfm", 5);
  tree.File("x.pfb", 77);
  tree.File("lone.pfm", 6);
  tree.File("up.pfb", 88);
  tree.File("sub/up.pfm", 7);
  tree.File("sub/nothing.pfm", 8);
  FreezeClock();
  fWorker->IndexDirectory(tree.Request(), true, false, 9);
  auto fonts = FontsByPath(fPackets.WaitForClosing());
  const auto find = [&](const std::u16string& aFolder, const std::u16string& aName) {
    for (const auto& font : fonts[aFolder]) {
      if (!font.empty() && font[0].FileName == aName) return font;
    }
    return testsupport::Font{};
  };
  const uint64_t year2000 = 946684800, year2200 = 7258118400;  // seconds since 1970
  const auto x = find(tree.Request(), u"x.pfm");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[0].Size, 5u);
  EXPECT_GT(x[0].Modified, year2200);  // from the listing: FILETIME
  EXPECT_EQ(x[1].FileName, u"x.pfb");
  EXPECT_EQ(x[1].Size, 77u);
  EXPECT_GT(x[1].Modified, year2000);  // looked up: seconds
  EXPECT_LT(x[1].Modified, year2200);
  EXPECT_EQ(find(tree.Request(), u"lone.pfm").size(), 1u);
  const auto up = find(tree.Request("sub"), u"up.pfm");
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[1].FileName, tree.Request() + u"up.pfb");
  EXPECT_EQ(up[1].Size, 88u);
  EXPECT_EQ(find(tree.Request("sub"), u"nothing.pfm").size(), 1u);
  // A .pfb is never a font by itself.
  EXPECT_EQ(Names(fonts[tree.Request()]), (std::vector<std::u16string>{u"lone.pfm", u"x.pfm"}));
}

// Files a packet has handed over are refilled for later fonts: a font that
// reuses the file of a .pfm/.pfb pair carries only its own entry, with its own
// name and details. One font per packet makes every later font a reused one.
TEST_F(Indexer, FontsFoundAfterAPacketCarryOnlyTheirOwnEntry) {
  FixtureTree tree("unc-reuse");
  tree.File("a-name-longer-than-the-next-ones.pfm", 5);
  tree.File("a-name-longer-than-the-next-ones.pfb", 77);
  tree.File("sub/b.ttf", 3);
  tree.File("sub/c.otf", 4);
  fWorker->SetFontLimitForTests(1);
  FreezeClock();
  fWorker->IndexDirectory(tree.Request(), true, false, 9);
  auto fonts = FontsByPath(fPackets.WaitForClosing());
  ASSERT_EQ(fonts[tree.Request()].size(), 1u);
  EXPECT_EQ(fonts[tree.Request()][0].size(), 2u);
  const auto& sub = fonts[tree.Request("sub")];
  ASSERT_EQ(sub.size(), 2u);
  for (const auto& font : sub) {
    ASSERT_EQ(font.size(), 1u);
    EXPECT_EQ(font[0].Size, font[0].FileName == u"b.ttf" ? 3u : 4u);
  }
  EXPECT_EQ(Names(sub), (std::vector<std::u16string>{u"b.ttf", u"c.otf"}));
}

TEST_F(Indexer, SingleFilesAreLookedUpAndPairedByTheirBar) {
  FixtureTree tree("unc-single");
  const auto pfm = tree.File("one.pfm", 11);
  const auto pfb = tree.File("one.pfb", 22);
  FreezeClock();
  fWorker->IndexFile(FixtureTree::Wire(pfm) + u"|" + FixtureTree::Wire(pfb), 501);
  fWorker->IndexFile(FixtureTree::Wire(tree.Root() / "missing.ttf"), 502);
  const auto packets = fPackets.WaitForRecords(2);
  std::vector<TUNCLocatorPacketRecord> records;
  for (const auto& packet : packets) {
    for (const auto& record : packet.fRecords) records.push_back(record);
  }
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    SCOPED_TRACE(record.fLibId);
    EXPECT_TRUE(record.fSingleFile);
    // The folder part, up to the separator the path was given with.
    EXPECT_EQ(record.fPath, FixtureTree::Wire(tree.Root()) +
                                static_cast<char16_t>(std::filesystem::path::preferred_separator));
    EXPECT_EQ(record.fTouched, 0u);
    ASSERT_EQ(record.fFiles.size(), 1u);
  }
  const auto& pair = records[0].fLibId == 501 ? records[0] : records[1];
  const auto& missing = records[0].fLibId == 501 ? records[1] : records[0];
  ASSERT_EQ(pair.fFiles[0].size(), 2u);
  EXPECT_EQ(pair.fFiles[0][0].FileName, u"one.pfm");
  EXPECT_EQ(pair.fFiles[0][0].Size, 11u);
  EXPECT_EQ(pair.fFiles[0][1].FileName, u"one.pfb");
  EXPECT_EQ(pair.fFiles[0][1].Size, 22u);
  EXPECT_LT(pair.fFiles[0][1].Modified, 7258118400u);  // seconds, not FILETIME
  EXPECT_GT(pair.fFiles[0][1].Modified, 946684800u);
  ASSERT_EQ(missing.fFiles[0].size(), 1u);
  EXPECT_EQ(missing.fFiles[0][0].FileName, u"missing.ttf");
  EXPECT_EQ(missing.fFiles[0][0].Size, 0u);
  EXPECT_EQ(missing.fFiles[0][0].Modified, 0u);
}

TEST_F(Indexer, FoldersThatCannotBeListedAreReportedEmptyAndTheWalkGoesOn) {
  FixtureTree tree("unc-unlisted");
  tree.File("open/a.ttf");
  tree.File("gone/b.ttf");
  tree.File("closed/c.ttf");
  tree.File("z.ttf");
  // A folder closed to this account (an administrator reads it anyway), and
  // one that vanishes between its parent's listing and its own.
  tree.Close("closed");
  std::error_code error;
  std::filesystem::directory_iterator probe(tree.Root() / "closed", error);
  const bool closedToUs = static_cast<bool>(error);
  FreezeClock();
  PassGate gate(1);
  fWorker->SetPassHookForTests([&] { gate(); });
  fWorker->IndexDirectory(tree.Request(), true, false, 1);
  gate.WaitHeld();
  std::filesystem::remove_all(tree.Root() / "gone");
  gate.Release();
  auto fonts = FontsByPath(fPackets.WaitForClosing());
  EXPECT_EQ(Names(fonts[tree.Request()]), std::vector<std::u16string>{u"z.ttf"});
  EXPECT_EQ(Names(fonts[tree.Request("open")]), std::vector<std::u16string>{u"a.ttf"});
  std::vector<std::string> unlisted = {"gone"};
  if (closedToUs) unlisted.push_back("closed");
  for (const auto& folder : unlisted) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(fonts.count(tree.Request(folder)), 1u);
    EXPECT_TRUE(fonts[tree.Request(folder)].empty());
  }
}

// The requested path itself is what the caller asked for: one that cannot be
// listed must not look like an empty folder that was.
TEST_F(Indexer, ARequestedPathThatCannotBeListedIsReportedAsNeverListed) {
  FixtureTree tree("unc-notfolder");
  const auto file = tree.File("plain.ttf", 3);
  const std::vector<std::u16string> requests = {tree.Request("nowhere"), FixtureTree::Wire(file) + u"\\"};
  FreezeClock();
  for (size_t i = 0; i < requests.size(); ++i) fWorker->IndexDirectory(requests[i], true, false, static_cast<uint32_t>(10 + i));
  const auto packets = fPackets.WaitForRecords(requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    size_t records = 0;
    for (const auto& packet : packets) {
      for (const auto& record : packet.fRecords) {
        if (record.fPath != requests[i]) continue;
        ++records;
        EXPECT_EQ(record.fLibId, 10 + i);
        EXPECT_EQ(record.fFlags & ujfScanned, 0) << "reported as listed";
        EXPECT_TRUE(record.fFiles.empty());
      }
    }
    EXPECT_GE(records, 1u);  // the service hears of it
  }
  ASSERT_FALSE(packets.empty());
  EXPECT_TRUE(packets.back().fLast);  // and the cycle ends
}

// root: a/one.ttf, a/up -> root (a loop), a/b-again -> b, b/two.ttf, and
// linked -> a folder outside the tree holding three.ttf.
TEST_F(Indexer, DirectoryLinksAreFollowedButNeverIntoAFolderTheWalkEntered) {
  FixtureTree tree("unc-links");
  FixtureTree outside("unc-linked");
  tree.File("a/one.ttf");
  tree.File("b/two.ttf");
  outside.File("three.ttf");
  std::error_code error;
  std::filesystem::create_directory_symlink(tree.Root(), tree.Root() / "a" / "up", error);
  if (!error) std::filesystem::create_directory_symlink(tree.Root() / "b", tree.Root() / "a" / "b-again", error);
  if (!error) std::filesystem::create_directory_symlink(outside.Root(), tree.Root() / "linked", error);
  if (error) GTEST_SKIP() << "directory links cannot be made here: " << error.message();
  FreezeClock();
  fWorker->IndexDirectory(tree.Request(), true, false, 5);
  const auto fonts = FontsByPath(fPackets.WaitForClosing());
  std::vector<std::u16string> names;
  for (const auto& [path, list] : fonts) {
    EXPECT_EQ(path.find(u"\\up\\"), std::u16string::npos) << "walked through the loop";
    for (const auto& name : Names(list)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // Each font once: b is walked as b or as a/b-again, not both; the linked
  // collection is found.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"one.ttf", u"three.ttf", u"two.ttf"}));
  EXPECT_EQ(fonts.size(), 4u);  // the root, a, b (by one of its paths), linked
}

TEST_F(Indexer, AbortMidCycleDropsTheLibrarysFoldersButKeepsItsSingleFiles) {
  FixtureTree tree("unc-abort");
  for (int i = 0; i < 6; ++i) tree.File("big/s" + std::to_string(i) + "/f.ttf");
  tree.File("other/o.ttf");
  const auto single = tree.File("single.ttf", 3);
  FreezeClock();
  PassGate gate(2);  // the root and one sub-folder listed
  fWorker->SetPassHookForTests([&] { gate(); });
  fWorker->IndexDirectory(tree.Request("big"), true, false, 7);
  gate.WaitHeld();
  fWorker->IndexDirectory(tree.Request("big"), true, false, 7);  // queued: dropped as well
  fWorker->IndexDirectory(tree.Request("other"), true, false, 8);
  fWorker->IndexFile(FixtureTree::Wire(single), 7);
  fWorker->AbortDirectory(7);
  fWorker->AbortDirectory(12345);  // no jobs: changes nothing
  gate.Release();
  const auto packets = fPackets.WaitForClosing();
  ASSERT_TRUE(packets.back().fLast);
  bool singleSeen = false;
  for (const auto& packet : packets) {
    for (const auto& record : packet.fRecords) {
      if (record.fSingleFile) {
        singleSeen = true;
        EXPECT_EQ(record.fLibId, 7u);
      } else {
        EXPECT_EQ(record.fLibId, 8u) << "an aborted library's folder was sent";
      }
    }
  }
  EXPECT_TRUE(singleSeen);
  EXPECT_EQ(Names(FontsByPath(packets)[tree.Request("other")]), std::vector<std::u16string>{u"o.ttf"});
}

TEST_F(Indexer, RootsRequestedMeanwhileAreServedNewestFirstEachWhole) {
  FixtureTree tree("unc-order");
  for (const char* file : {"first/a/1.ttf", "second/b/2.ttf", "third/c/3.ttf"}) tree.File(file);
  RushClock();
  PassGate gate(1);
  fWorker->SetPassHookForTests([&] { gate(); });
  fWorker->IndexDirectory(tree.Request("first"), true, false, 1);
  gate.WaitHeld();
  fWorker->IndexDirectory(tree.Request("second"), true, false, 2);
  fWorker->IndexDirectory(tree.Request("third"), true, false, 3);
  gate.Release();
  const auto order = ScanOrder(fPackets.WaitForClosing());
  const std::vector<std::u16string> expected = {tree.Request("first"),  tree.Request("first") + u"a\\",
                                                tree.Request("third"),  tree.Request("third") + u"c\\",
                                                tree.Request("second"), tree.Request("second") + u"b\\"};
  EXPECT_EQ(order, expected);
}

TEST_F(Indexer, ReleasingTheWorkerMidWalkStopsIt) {
  FixtureTree tree("unc-stop");
  for (int i = 0; i < 20; ++i) tree.File("s" + std::to_string(i) + "/f.ttf");
  FreezeClock();
  PassGate gate(2);
  fWorker->SetPassHookForTests([&] { gate(); });
  fWorker->IndexDirectory(tree.Request(), true, false, 1);
  gate.WaitHeld();
  fWorker->Terminate();
  gate.Release();
  fWorker.reset();  // waits for the thread
  // It walked no further folder and sent nothing: no packet, not even a closing one.
  EXPECT_EQ(fPackets.Count(), 0u);
}

}  // namespace
