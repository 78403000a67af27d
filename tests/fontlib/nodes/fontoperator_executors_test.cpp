// The executors against a scripted system (fonts with add counts, files with
// the delete error each one gives), and the saver against real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fontlib/nodes/fontoperator/deleter.h"
#include "fontlib/nodes/fontoperator/loader.h"
#include "fontlib/nodes/fontoperator/saver.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "support/helper_program.h"
#include "support/unreplaceable.h"

namespace {

namespace fs = std::filesystem;

// Fake font system whose whole state lives in public maps keyed by path; every lookup through
// operator[] creates a default entry (0, false or an empty vector), so unscripted paths read as no
// adds, no file and no scripted errors.
class TScriptedSystem final : public TFontSystem {
 public:
  std::map<std::u16string, int> fAdds;          // font -> add count
  std::map<std::u16string, int> fFontsInFile;   // what AddFontResource returns per file (default 1)
  // Each DeleteFile call takes the front error off this list; once it is empty, DeleteFile falls
  // through to the file map below.
  std::map<std::u16string, std::vector<uint32_t>> fDeleteErrors;  // per file, consumed per call; then 0
  std::map<std::u16string, bool> fFiles;        // existing files
  std::vector<std::u16string> fDeleted;
  int fRemoveCalls = 0;

  // The font count defaults to 1 per file, and an add is counted only when the count is positive,
  // so a file scripted to 0 fonts models a failed load that leaves nothing to remove.
  int AddFontResource(const std::u16string& aPath) override {
    const auto fonts = fFontsInFile.find(aPath);
    const int n = fonts == fFontsInFile.end() ? 1 : fonts->second;
    if (n > 0) ++fAdds[aPath];
    return n;
  }
  // Every call is counted, failing ones too, and a call fails once the add count is zero or the
  // path is absent, so a loop that stops at the first failure makes adds + 1 calls.
  bool RemoveFontResource(const std::u16string& aPath) override {
    ++fRemoveCalls;
    auto it = fAdds.find(aPath);
    if (it == fAdds.end() || it->second == 0) return false;
    --it->second;
    return true;
  }
  bool FileExists(const std::u16string& aPath) override { return fFiles[aPath]; }
  // A scripted error wins first; otherwise a missing file gives kErrorFileNotFound and an existing
  // one is marked gone and recorded. Example: an existing file with errors {32, 32} answers 32,
  // 32, then 0 and is deleted on the third call.
  uint32_t DeleteFile(const std::u16string& aPath) override {
    auto& errors = fDeleteErrors[aPath];
    if (!errors.empty()) {
      const uint32_t error = errors.front();
      errors.erase(errors.begin());
      return error;
    }
    if (!fFiles[aPath]) return platform::kErrorFileNotFound;
    fFiles[aPath] = false;
    fDeleted.push_back(aPath);
    return 0;
  }
  // Always succeeds; the saver is checked against real files instead.
  uint32_t ReplaceFile(const std::u16string&, const void*, size_t) override { return 0; }
};

// Every item gets request id 42 and starts as ifsProcessing; aNew defaults to empty for steps that
// only name the old path.
TRemoteFontOpItem Item(TFontOperationFlags aFlags, std::u16string aOld, std::u16string aNew = {}) {
  TRemoteFontOpItem item;
  item.fFontOpId = 42;
  item.fStatus = ifsProcessing;
  item.fOpFlags = aFlags;
  item.fOldPath = std::move(aOld);
  item.fNewPath = std::move(aNew);
  return item;
}

// The flags left on an item mark the steps this executor answered: unload stays set whatever the
// removals did, and other bits such as fifAddToCache are cleared.
TEST(TFontLibFontLoader, UnloadTakesBackEveryAddUpToTenAndAnswersTheFlagAlways) {
  const struct {
    int adds;
    int removeCalls;   // calls made (the last one fails, unless the cap stops first)
    int addsLeft;
  } cases[] = {
      {0, 1, 0},    // not loaded: one failing call, still answered as unloaded
      {3, 4, 0},    // three successful calls and a fourth that fails
      {10, 11, 0},  // ten, and the eleventh fails
      {12, 11, 1},  // at most 11 calls
  };
  for (const auto& c : cases) {
    TScriptedSystem system;
    // The zero case leaves the path absent, so the first removal fails through the find branch.
    if (c.adds > 0) system.fAdds[u"/f.ttf"] = c.adds;
    TRemoteFontOpList list;
    list.fItems.push_back(Item(FlagBit(fifUnload) | FlagBit(fifAddToCache), u"/f.ttf"));
    TFontLibFontLoader(system).Process(list);
    EXPECT_EQ(c.removeCalls, system.fRemoveCalls) << c.adds;
    EXPECT_EQ(c.addsLeft, system.fAdds[u"/f.ttf"]) << c.adds;
    EXPECT_EQ(FlagBit(fifUnload), list.fItems[0].fOpFlags) << "steps not handled here are not answered";
    EXPECT_EQ(ifsProcessing, list.fItems[0].fStatus);
  }
}

TEST(TFontLibFontLoader, LoadUnloadReplaceAndLoadFailure) {
  TScriptedSystem system;
  system.fAdds[u"/old.ttf"] = 1;
  // Zero fonts: no add is counted and the load must fail.
  system.fFontsInFile[u"/broken.ttf"] = 0;
  // Two fonts in the collection still count as one add, since each call adds once.
  system.fFontsInFile[u"/pair.ttc"] = 2;
  TRemoteFontOpList list;
  list.fItems.push_back(Item(FlagBit(fifLoad), u"", u"/new.ttf"));
  list.fItems.push_back(Item(FlagBit(fifUnload) | FlagBit(fifLoad), u"/old.ttf", u"/pair.ttc"));
  list.fItems.push_back(Item(FlagBit(fifLoad), u"", u"/broken.ttf"));
  list.fItems.push_back(Item(FlagBit(fifDeleteFromDisk), u"/untouched.ttf"));
  TFontLibFontLoader(system).Process(list);

  EXPECT_EQ(FlagBit(fifLoad), list.fItems[0].fOpFlags);
  EXPECT_EQ(1, system.fAdds[u"/new.ttf"]);
  // Unload runs first: the old file out, the new one in.
  EXPECT_EQ(FlagBit(fifUnload) | FlagBit(fifLoad), list.fItems[1].fOpFlags);
  EXPECT_EQ(0, system.fAdds[u"/old.ttf"]);
  EXPECT_EQ(1, system.fAdds[u"/pair.ttc"]);
  // A failed load clears its bit and reports ifsLoadFailed; the delete-from-disk item is not the
  // loader's step, so its bit is cleared and its status left alone.
  EXPECT_EQ(0, list.fItems[2].fOpFlags);
  EXPECT_EQ(ifsLoadFailed, list.fItems[2].fStatus);
  EXPECT_EQ(0, list.fItems[3].fOpFlags);
  EXPECT_EQ(ifsProcessing, list.fItems[3].fStatus);
}

// DeleteFileTryAgain returns true when the file was deleted or was already gone. In "never", three
// scripted errors use up all three tries; a fourth call would succeed, so the missing deletion
// shows the cap is three.
TEST(TFontLibFontLoader, DeleteAfterUnloadTriesThreeTimesAndIsOnlyLogged) {
  const struct {
    const char* what;
    bool exists;
    std::vector<uint32_t> errors;
    bool deleted;
  } cases[] = {
      {"gone already", false, {}, false},
      {"first try", true, {}, true},
      {"third try", true, {32, 32}, true},
      {"never", true, {32, 5, 32}, false},
  };
  for (const auto& c : cases) {
    TScriptedSystem system;
    system.fFiles[u"/f.ttf"] = c.exists;
    system.fDeleteErrors[u"/f.ttf"] = c.errors;
    TFontLibFontLoader loader(system);
    EXPECT_EQ(c.deleted || !c.exists, loader.DeleteFileTryAgain(u"/f.ttf")) << c.what;
    EXPECT_EQ(c.deleted, !system.fDeleted.empty()) << c.what;

    // A fresh system, because the direct call above consumed the scripted errors.
    TScriptedSystem again;
    again.fFiles[u"/f.ttf"] = c.exists;
    again.fDeleteErrors[u"/f.ttf"] = c.errors;
    TRemoteFontOpList list;
    list.fItems.push_back(Item(FlagBit(fifUnload) | FlagBit(fifDeleteFromDiskUser), u"/f.ttf"));
    TFontLibFontLoader(again).Process(list);
    // The user delete bit is cleared and the status stays processing even when every try fails:
    // the failure is only logged.
    EXPECT_EQ(FlagBit(fifUnload), list.fItems[0].fOpFlags) << c.what;
    EXPECT_EQ(ifsProcessing, list.fItems[0].fStatus) << c.what;
    EXPECT_EQ(c.deleted, !again.fDeleted.empty()) << c.what;
  }
}

// A single try is made: only one error is scripted, so a retry would succeed and show up in
// fDeleted. Success and an already missing file keep fifDeleteFromDisk; access denied and any
// other error clear it and set a status. fifUnload is never kept, since the deleter only deletes.
TEST(TFontLibFontDeleter, StatusFollowsTheSystemsError) {
  const struct {
    uint32_t error;  // 0: deleted
    TFontOperationFlags flags;
    TWorkItemStatus status;
  } cases[] = {
      {0, FlagBit(fifDeleteFromDisk), ifsProcessing},
      {platform::kErrorFileNotFound, FlagBit(fifDeleteFromDisk), ifsProcessing},
      {platform::kErrorAccessDenied, 0, ifsDeleteAccessDenied},
      {32 /* sharing violation */, 0, ifsDeleteUnknown},
      {platform::kErrorBusy, 0, ifsDeleteUnknown},
  };
  for (const auto& c : cases) {
    TScriptedSystem system;
    system.fFiles[u"/f.ttf"] = true;
    if (c.error != 0) system.fDeleteErrors[u"/f.ttf"] = {c.error};
    TRemoteFontOpList list;
    list.fItems.push_back(Item(FlagBit(fifDeleteFromDisk) | FlagBit(fifUnload), u"/f.ttf"));
    // The load item has no delete step, so it ends with no flags and its status unchanged.
    list.fItems.push_back(Item(FlagBit(fifLoad), u"/f.ttf"));  // nothing for the deleter
    TFontLibFontDeleter(system).Process(list);
    EXPECT_EQ(c.flags, list.fItems[0].fOpFlags) << c.error;
    EXPECT_EQ(c.status, list.fItems[0].fStatus) << c.error;
    EXPECT_EQ(0, list.fItems[1].fOpFlags);
    EXPECT_EQ(ifsProcessing, list.fItems[1].fStatus);
    EXPECT_EQ(c.error == 0 ? 1u : 0u, system.fDeleted.size());
  }
}

// Reads the file whole in binary; a missing file gives an empty string.
std::string ReadAll(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string U16(const fs::path& aPath) { return platform::Utf8ToUtf16(aPath.string()); }

// The item carries fifSaveResource and the old path "old"; fPath2 stays empty when no second file
// is given, while fBlob2 is assigned either way (empty by default).
TRemoteFontOpItem SaveItem(const fs::path& aPath1, const std::string& aData1, const fs::path& aPath2 = {},
                           const std::string& aData2 = {}) {
  TRemoteFontOpItem item = Item(FlagBit(fifSaveResource), u"old");
  item.fPath1 = U16(aPath1);
  item.fBlob1.assign(aData1.begin(), aData1.end());
  if (!aPath2.empty()) item.fPath2 = U16(aPath2);
  item.fBlob2.assign(aData2.begin(), aData2.end());
  return item;
}

// Real files: a save replaces the file whole or leaves the old one whole.
TEST(TFontLibFontSaver, WritesWholeFilesAndAFailedSaveKeepsTheOldFile) {
  // A unique directory keeps runs apart and lets the final listing count only what the saver
  // wrote.
  const fs::path dir = fs::temp_directory_path() / testsupport::UniqueName("zvf-saver");
  fs::create_directories(dir);
  std::ofstream(dir / "existing.ttf", std::ios::binary) << "old font bytes";
  const fs::path unreplaceable = testsupport::MakeUnreplaceableFile(dir, "old long");

  TRemoteFontOpList list;
  list.fItems.push_back(SaveItem(dir / "existing.ttf", "new font"));
  list.fItems.push_back(SaveItem(dir / "a.ttf", "first", dir / "a.afm", "second"));
  list.fItems.push_back(SaveItem(dir / "only.ttf", "one"));
  list.fItems.push_back(SaveItem(unreplaceable, "replacement"));
  // The parent directory does not exist, so this write must fail.
  list.fItems.push_back(SaveItem(dir / "missing-dir" / "x.ttf", "x"));
  list.fItems.push_back(Item(FlagBit(fifLoad), u"", u"/n.ttf"));
  TFontLibFontSaver().Process(list);

  EXPECT_EQ("new font", ReadAll(dir / "existing.ttf"));
  EXPECT_EQ("first", ReadAll(dir / "a.ttf"));
  EXPECT_EQ("second", ReadAll(dir / "a.afm"));
  EXPECT_EQ("one", ReadAll(dir / "only.ttf"));
  // The first three saves succeed: flags cleared, status still processing.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0, list.fItems[i].fOpFlags) << i;
    EXPECT_EQ(ifsProcessing, list.fItems[i].fStatus) << i;
  }
  // The failed replace leaves the old bytes whole, and both failures, the unreplaceable file and
  // the missing directory, report ifsDeleteAccessDenied.
  EXPECT_EQ("old long", ReadAll(unreplaceable));
  EXPECT_EQ(ifsDeleteAccessDenied, list.fItems[3].fStatus);
  EXPECT_EQ(ifsDeleteAccessDenied, list.fItems[4].fStatus);
  EXPECT_EQ(0, list.fItems[5].fOpFlags);
  EXPECT_EQ(ifsProcessing, list.fItems[5].fStatus);
  // Nothing but the targets is left behind.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    (void)entry;
    ++files;
  }
  // Five entries: existing, a.ttf, a.afm, only.ttf and the unreplaceable file, with no temporaries
  // and no created missing-dir.
  EXPECT_EQ(5u, files);
  testsupport::RemoveTree(dir);
}

}  // namespace
