// The font operator against the stand-in service: a host's operation becomes
// a work queue that zvfmsd pushes back to this client, whose library carries
// it out (loads, unloads, deletes, saves) and answers every item's outcome.
// zvfmsd reports the answered list as feedback and completes the operation
// with the number of items that failed (tools/zvfmsd/fontoperatornode.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../fontlib/nodes/answerrecorder.h"
#include "featuresession.h"
#include "fontlib/nodes/fontoperator/fontoperator.h"
#include "fontlibapi/fontoperator.h"
#include "fontlibapi/summarygenerator.h"
#include "fontlibapi/viewgenerator.h"
#include "platform/fontresources.h"
#include "platform/fonts.h"
#include "platform/process.h"
#include "support/testfonts.h"
#include "support/unreplaceable.h"
#include "utils/endian.h"
#include "zvfmsapi/nodes/featureblocks.h"
#include "zvfmsapi/nodes/fontoperator.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// This program's fonts (support/testfonts.h).
constexpr int kLoadedFont = 2;
constexpr int kCopiedFont = 3;
constexpr int kCataloguedFont = 4;

// What the service reported for one operation.
struct Outcome {
  bool completed = false;
  bool reported = false;  // the feedback arrived (it may come after the completion)
  uint32_t result = 0;
  uint32_t queueCode = 0;
  TRemoteFontOpList items;
};

class Operations {
 public:
  static void ZVF_STDCALL Ready(void* aUserData, uint32_t aRequestId, uint32_t aResult) {
    auto& self = *static_cast<Operations*>(aUserData);
    std::lock_guard<std::mutex> guard(self.fLock);
    self.fOutcomes[aRequestId].completed = true;
    self.fOutcomes[aRequestId].result = aResult;
    self.fChanged.notify_all();
  }
  static void ZVF_STDCALL Feedback(void* aUserData, const uint8_t* aData, uint32_t aSize) {
    auto& self = *static_cast<Operations*>(aUserData);
    if (aSize < 8) return;
    std::lock_guard<std::mutex> guard(self.fLock);
    Outcome& outcome = self.fOutcomes[LoadLE32(aData)];
    outcome.queueCode = LoadLE32(aData + 4);
    outcome.items.DeSerialize(aData + 8, aSize - 8);
    outcome.reported = true;
    self.fChanged.notify_all();
  }

  // Runs aOperation on aNames and waits for its completion and its report
  // (the node asks for no ordered delivery: either may be handled first).
  Outcome Run(IFontLibFontOperatorRequest* aSession, TFontOperation aOperation,
              const std::vector<fs::path>& aNames) {
    aSession->BeginOperation(aOperation);
    for (const fs::path& name : aNames) {
      const std::u16string text = U16(name.string());
      aSession->AddFontName(reinterpret_cast<const WideChar*>(text.c_str()));
    }
    const int32_t id = aSession->EndOperation(&Ready, this);
    EXPECT_GT(id, 0);
    std::unique_lock<std::mutex> lock(fLock);
    EXPECT_TRUE(fChanged.wait_for(lock, kHang, [&] { 
      const Outcome& outcome = fOutcomes[static_cast<uint32_t>(id)];
      return outcome.completed && outcome.reported;
    }));
    return fOutcomes[static_cast<uint32_t>(id)];
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  std::map<uint32_t, Outcome> fOutcomes;  // by request id; guarded by fLock
};

bool Enumerates(const std::string& aFamily) {
#ifdef _WIN32
  struct Search {
    std::u16string family;
    bool found = false;
  } search{U16(aFamily)};
  platform::FontEnumerate(
      [](const platform::EnumeratedFont& aFont, void* aContext) {
        auto& s = *static_cast<Search*>(aContext);
        if (aFont.faceName == s.family) s.found = true;
      },
      &search);
  return search.found;
#else
  // Another fontconfig program of the user.
  return platform::ProcessRun("/usr/bin/fc-list", {"-q", aFamily}, 60000) == 0;
#endif
}

std::string ReadAll(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FontOperatorE2E : public testing::Test {
 protected:
  void SetUp() override {
    fDir = fs::temp_directory_path() / testsupport::UniqueName("zvf-e2e-fontop");
    fs::create_directories(fDir);
#ifndef _WIN32
    // The user's fonts, caches and settings live in the test's directory.
    SetVariable("HOME", fDir.string());
    SetVariable("XDG_DATA_HOME", (fDir / "data").string());
    SetVariable("XDG_CACHE_HOME", (fDir / "cache").string());
    SetVariable("XDG_CONFIG_HOME", (fDir / "config").string());
    // Fonts loaded for the session go below the runtime folder.
    fs::create_directories(fDir / "run");
    fs::permissions(fDir / "run", fs::perms::owner_all);
    SetVariable("XDG_RUNTIME_DIR", (fDir / "run").string());
#endif
    ASSERT_TRUE(fOperator.Open(GUID_FONTOPERATOR, Options()));
    fOperator->SetOnFeedback(&Operations::Feedback, &fOperations);
    IFontLibFontOperatorRequest* session = nullptr;
    ASSERT_TRUE(fOperator->CreateSession(&session));
    fSession = session;
  }
  void TearDown() override {
    if (fSession != nullptr) fSession->Release();
    fOperator.Close();
    for (const auto& [name, value] : fSaved) platform::EnvironmentSet(name, value);
    testsupport::RemoveTree(fDir);
  }
  // zvfmsd's options.
  virtual std::vector<std::string> Options() const { return {}; }
  void SetVariable(const std::string& aName, const std::string& aValue) {
    std::string old;
    platform::EnvironmentGet(aName, old);
    fSaved.emplace_back(aName, old);
    ASSERT_TRUE(platform::EnvironmentSet(aName, aValue));
  }

  std::vector<std::pair<std::string, std::string>> fSaved;  // variables to restore

  fs::path fDir;
  FeatureSession<IFontLibFontOperator> fOperator;
  IFontLibFontOperatorRequest* fSession = nullptr;
  Operations fOperations;
};

TEST_F(FontOperatorE2E, LoadAndUnloadThroughTheServicesQueues) {
  const std::string family = testsupport::TestFontFamily(kLoadedFont);
  const fs::path font = testsupport::TestFontPath(kLoadedFont);
  std::ofstream(fDir / "notes.ttf") << "not a font";
  ASSERT_FALSE(Enumerates(family));

  const Outcome load = fOperations.Run(fSession, foLoad, {font, fDir / "missing.ttf", fDir / "notes.ttf"});
  EXPECT_EQ(2u, load.result);
  EXPECT_EQ(TFontLibFontOperatorNode::kQueueLoadCode, load.queueCode);
  ASSERT_EQ(3u, load.items.fItems.size());
  EXPECT_EQ(FlagBit(fifLoad), load.items.fItems[0].fOpFlags);
  EXPECT_EQ(ifsProcessing, load.items.fItems[0].fStatus);
  for (int i : {1, 2}) {
    EXPECT_EQ(0, load.items.fItems[i].fOpFlags) << i;
    EXPECT_EQ(ifsLoadFailed, load.items.fItems[i].fStatus) << i;
  }
  platform::BroadcastFontChange();
  EXPECT_TRUE(Enumerates(family));

  const Outcome unload = fOperations.Run(fSession, foUninstall, {font});
  EXPECT_EQ(0u, unload.result);
  EXPECT_EQ(TFontLibFontOperatorNode::kQueueUnloadCode, unload.queueCode);
  ASSERT_EQ(1u, unload.items.fItems.size());
  EXPECT_EQ(FlagBit(fifUnload), unload.items.fItems[0].fOpFlags);
  platform::BroadcastFontChange();
  EXPECT_FALSE(Enumerates(family));
}

TEST_F(FontOperatorE2E, DeleteAnswersEachFilesStatus) {
  const fs::path doomed = fDir / "doomed.ttf";
  std::ofstream(doomed) << "bytes";
  fs::create_directories(fDir / "a-folder");  // deleting it is refused: access denied

  const Outcome deleted = fOperations.Run(fSession, foDeleteFromFS, {doomed, fDir / "gone.ttf", fDir / "a-folder"});
  EXPECT_EQ(1u, deleted.result);
  EXPECT_EQ(TFontLibFontOperatorNode::kQueueDeleteCode, deleted.queueCode);
  ASSERT_EQ(3u, deleted.items.fItems.size());
  EXPECT_EQ(FlagBit(fifDeleteFromDisk), deleted.items.fItems[0].fOpFlags);
  EXPECT_EQ(FlagBit(fifDeleteFromDisk), deleted.items.fItems[1].fOpFlags) << "already gone counts as deleted";
  EXPECT_EQ(0, deleted.items.fItems[2].fOpFlags);
  EXPECT_EQ(ifsDeleteAccessDenied, deleted.items.fItems[2].fStatus);
  EXPECT_FALSE(fs::exists(doomed));
  EXPECT_TRUE(fs::is_directory(fDir / "a-folder"));
}

TEST_F(FontOperatorE2E, SaveWritesWholeFilesAndAFailedSaveKeepsTheOldOne) {
  const fs::path source = testsupport::TestFontPath(kCopiedFont);
  const std::string fontBytes = ReadAll(source);
  ASSERT_FALSE(fontBytes.empty());
  const fs::path replaced = fDir / "replaced.ttf";
  std::ofstream(replaced) << "old contents";
  const fs::path kept = testsupport::MakeUnreplaceableFile(fDir, "old and whole");

  const Outcome saved = fOperations.Run(
      fSession, foCopyFonts,
      {source, replaced, source, fDir / "new.ttf", source, kept, source, fDir / "no-such-folder" / "x.ttf"});
  EXPECT_EQ(2u, saved.result);
  EXPECT_EQ(TFontLibFontOperatorNode::kQueueSaveCode, saved.queueCode);
  ASSERT_EQ(4u, saved.items.fItems.size());
  const TWorkItemStatus expected[] = {ifsProcessing, ifsProcessing, ifsDeleteAccessDenied, ifsDeleteAccessDenied};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(0, saved.items.fItems[i].fOpFlags) << i;
    EXPECT_EQ(expected[i], saved.items.fItems[i].fStatus) << i;
  }
  EXPECT_EQ(fontBytes, ReadAll(replaced));
  EXPECT_EQ(fontBytes, ReadAll(fDir / "new.ttf"));
  EXPECT_EQ("old and whole", ReadAll(kept));
}

// A service that lists the machine's fonts also lists the files its clients
// load for it, under the family the file names, until they are unloaded.
class SystemCatalogueE2E : public FontOperatorE2E {
 protected:
  std::vector<std::string> Options() const override { return {"--catalogue", "system"}; }

  // View "All" of the service, through the same client.
  std::vector<featureblocks::TFontInfo> AllFonts() {
    IFontLibViewGenerator* views = fOperator.Other<IFontLibViewGenerator>(GUID_VIEWGENERATOR);
    EXPECT_NE(views, nullptr);
    if (views == nullptr) return {};
    nodetests::Recorder answer;
    views->RequestNamedView(&nodetests::Recorder::ViewReady, &answer, reinterpret_cast<const WideChar*>(u"All"));
    EXPECT_TRUE(answer.WaitFor(1));
    views->Release();
    const auto calls = answer.Calls();
    return calls.empty() ? std::vector<featureblocks::TFontInfo>() : featureblocks::DecodeFonts(calls[0].blocks[0]);
  }
  // The fonts of view "All" with aId.
  size_t Listed(uint32_t aId) {
    const std::vector<featureblocks::TFontInfo> fonts = AllFonts();
    return static_cast<size_t>(std::count_if(fonts.begin(), fonts.end(), [&](const featureblocks::TFontInfo& aFont) {
      return aFont.fId == aId && aFont.fFamily == U16(testsupport::TestFontFamily(kCataloguedFont));
    }));
  }
};

TEST_F(SystemCatalogueE2E, LoadedFontsJoinTheCatalogueWithTheirFileAndLeaveOnUnload) {
  const fs::path font = testsupport::TestFontPath(kCataloguedFont);
  const uint32_t id = featureblocks::StableFontId(U16(font.string()));
  const size_t before = AllFonts().size();
  ASSERT_GT(before, 0u);
  ASSERT_EQ(Listed(id), 0u);

  // Loaded twice (and a file that fails to load): listed once, with its file.
  EXPECT_EQ(1u, fOperations.Run(fSession, foLoad, {font, fDir / "missing.ttf"}).result);
  EXPECT_EQ(0u, fOperations.Run(fSession, foLoad, {font}).result);
  EXPECT_EQ(Listed(id), 1u);
  EXPECT_EQ(AllFonts().size(), before + 1);
  // Its summary is read from its file.
  IFontLibSummaryGenerator* summaries = fOperator.Other<IFontLibSummaryGenerator>(GUID_SUMMARYGENERATOR);
  ASSERT_NE(summaries, nullptr);
  const std::string ids = featureblocks::EncodeFontIds({id});
  nodetests::Recorder answer;
  summaries->RequestSummary(&nodetests::Recorder::BlockReady, featureblocks::kSummaryFontFile, &answer, ids.data(),
                            static_cast<int32_t>(ids.size()));
  ASSERT_TRUE(answer.WaitFor(1));
  summaries->Release();
  const featureblocks::TFontFileSummary summary = featureblocks::DecodeFontFileSummary(answer.Calls()[0].blocks[0]);
  EXPECT_EQ(summary.fError, u"");
  EXPECT_EQ(summary.fFamily, U16(testsupport::TestFontFamily(kCataloguedFont)));

  // The first unload leaves the second load; the second takes it out.
  EXPECT_EQ(0u, fOperations.Run(fSession, foUninstall, {font}).result);
  EXPECT_EQ(Listed(id), 1u);
  EXPECT_EQ(0u, fOperations.Run(fSession, foUninstall, {font}).result);
  EXPECT_EQ(Listed(id), 0u);
  EXPECT_EQ(AllFonts().size(), before);
}

}  // namespace
}  // namespace e2e
