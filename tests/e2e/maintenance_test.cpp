// The plug-in manager, cycle manager, registry fixer and ignored fonts
// against the stand-in service: requests change and read zvfmsd's model, the
// answers decode (docs/blocks.md) to what it holds, ids count from 1 per node
// and each answer reaches its own callback with its own user data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fontlib/nodes/answerrecorder.h"
#include "clientsession.h"
#include "fontlibapi/cyclemanager.h"
#include "fontlibapi/ignoredfonts.h"
#include "fontlibapi/pluginmanager.h"
#include "fontlibapi/registryfixer.h"
#include "fontlibapi/summarygenerator.h"
#include "zvfmsapi/nodes/featureblocks.h"
#include "zvfmsapi/nodes/maintenanceblocks.h"

namespace e2e {
namespace {

using nodetests::Recorder;
namespace mb = maintenanceblocks;
namespace fb = featureblocks;

// Waits for the one answer of aRecorder and returns its block.
std::string Answer(Recorder& aRecorder, uint32_t aId) {
  EXPECT_TRUE(aRecorder.WaitFor(1));
  const auto calls = aRecorder.Calls();
  if (calls.empty()) return {};
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].userData, &aRecorder);
  EXPECT_EQ(calls[0].id, aId);
  return calls[0].blocks[0];
}

class Maintenance : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fClient.Open()); }
  ReadyClient fClient;
};

TEST_F(Maintenance, PluginsAreListedInstalledUninstalledAndUpdated) {
  auto* plugins = fClient.Get<IFontLibPluginManager>(GUID_PLUGINMANAGER);
  ASSERT_NE(plugins, nullptr);
  Recorder list, install, uninstall, update, unknown;
  EXPECT_EQ(plugins->RequestList(&Recorder::BlockReady, &list), 1u);
  EXPECT_EQ(plugins->InstallPlugin(2, &Recorder::BlockReady, &install), 2u);
  const auto before = mb::DecodePlugins(Answer(list, 1));
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[1].fName, u"Web Font Sync");
  EXPECT_FALSE(before[1].fInstalled);
  EXPECT_TRUE(mb::DecodePlugins(Answer(install, 2))[1].fInstalled);

  EXPECT_EQ(plugins->UninstallPlugin(1, &Recorder::BlockReady, &uninstall), 3u);
  EXPECT_FALSE(mb::DecodePlugins(Answer(uninstall, 3))[0].fInstalled);
  EXPECT_EQ(plugins->UpdatePlugin(3, &Recorder::BlockReady, &update), 4u);
  EXPECT_EQ(mb::DecodePlugins(Answer(update, 4))[2].fVersion, u"0.10");
  // An unknown plug-in is refused with the reason in place of the list.
  EXPECT_EQ(plugins->InstallPlugin(99, &Recorder::BlockReady, &unknown), 5u);
  std::u16string reason;
  ASSERT_TRUE(featureblocks::DecodeRefusal(Answer(unknown, 5), reason));
  EXPECT_EQ(reason, u"no plug-in 99");
}

TEST_F(Maintenance, CycleInfoCountsTheCatalogueAndTheScans) {
  auto* cycles = fClient.Get<IFontLibCycleManager>(GUID_CYCLEMANAGER);
  auto* registry = fClient.Get<IFontLibRegistryFixer>(GUID_REGISTRYFIXER);
  ASSERT_NE(cycles, nullptr);
  ASSERT_NE(registry, nullptr);
  Recorder first, scan, second;
  EXPECT_EQ(cycles->RequestCycleInfo(&Recorder::BlockReady, &first), 1u);
  const mb::TCycleInfo info = mb::DecodeCycleInfo(Answer(first, 1));
  EXPECT_EQ(info.fCycle, 1u);
  EXPECT_EQ(info.fFontsChecked, 6u);
  EXPECT_EQ(info.fActiveFonts, 3u);
  EXPECT_EQ(info.fState, u"idle");
  EXPECT_EQ(registry->RescanForIssues(&Recorder::BlockReady, &scan), 1u);
  Answer(scan, 1);
  EXPECT_EQ(cycles->RequestCycleInfo(&Recorder::BlockReady, &second), 2u);
  EXPECT_EQ(mb::DecodeCycleInfo(Answer(second, 2)).fCycle, 2u);
}

// The two nodes answer with the same code ("LRDY") and are reached by
// signature: each answer goes to its own node's request.
TEST_F(Maintenance, RegistryFixerAndIgnoredFontsCoexist) {
  auto* registry = fClient.Get<IFontLibRegistryFixer>(GUID_REGISTRYFIXER);
  auto* ignored = fClient.Get<IFontLibIgnoredFonts>(GUID_IGNOREDFONTS);
  ASSERT_NE(registry, nullptr);
  ASSERT_NE(ignored, nullptr);
  Recorder issues, scan, fonts;
  EXPECT_EQ(registry->RequestList(&Recorder::BlockReady, &issues), 1u);
  EXPECT_EQ(ignored->RequestList(&Recorder::BlockReady, &fonts), 1u);
  EXPECT_EQ(registry->RescanForIssues(&Recorder::BlockReady, &scan), 2u);
  const auto found = mb::DecodeRegistryIssues(Answer(issues, 1));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].fProblem, u"the file it names does not exist");
  EXPECT_EQ(mb::DecodeRegistryIssues(Answer(scan, 2)).size(), 2u);
  const auto list = mb::DecodeIgnoredFonts(Answer(fonts, 1));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].fId, 101u);
  EXPECT_EQ(list[0].fReason, u"damaged file");
}

TEST_F(Maintenance, UnIgnoredFontsJoinTheCatalogue) {
  auto* ignored = fClient.Get<IFontLibIgnoredFonts>(GUID_IGNOREDFONTS);
  auto* summaries = fClient.Get<IFontLibSummaryGenerator>(GUID_SUMMARYGENERATOR);
  ASSERT_NE(ignored, nullptr);
  ASSERT_NE(summaries, nullptr);
  Recorder unignore, summary;
  const std::string ids = fb::EncodeFontIds({102, 999});  // 999 is not ignored
  EXPECT_EQ(ignored->UnIgnoreItems(&Recorder::BlockReady, &unignore, ids.data(), static_cast<int32_t>(ids.size())), 1u);
  const auto left = mb::DecodeIgnoredFonts(Answer(unignore, 1));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].fId, 101u);
  EXPECT_EQ(left[1].fId, 103u);
  // The answer came after the fonts joined: a summary asked now counts them.
  EXPECT_EQ(summaries->RequestSummary(&Recorder::BlockReady, 1, &summary, nullptr, 0), 1u);
  const fb::TSummary whole = fb::DecodeSummary(Answer(summary, 1));
  EXPECT_EQ(whole.fFonts, 7u);
  EXPECT_EQ(whole.fActive, 4u);
}

}  // namespace
}  // namespace e2e
