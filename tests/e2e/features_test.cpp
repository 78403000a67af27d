// The preview and summary generators, the group manager, the user data
// manager and the library manager against the stand-in service: each
// feature's requests change and read zvfmsd's model, and the answers decode
// (docs/blocks.md) to what the model holds. Ids count from 1 per node, and
// each answer reaches its own callback with its own user data.
#include <gtest/gtest.h>

#include <string>

#include "../fontlib/nodes/answerrecorder.h"
#include "featuresession.h"
#include "fontlibapi/groupmanager.h"
#include "fontlibapi/librarymanager.h"
#include "fontlibapi/previewgenerator.h"
#include "fontlibapi/summarygenerator.h"
#include "fontlibapi/userdatamanager.h"
#include "zvfmsapi/nodes/featureblocks.h"

namespace e2e {
namespace {

using nodetests::Recorder;
namespace fb = featureblocks;

const uint8_t* U8(const std::string& aBlock) { return reinterpret_cast<const uint8_t*>(aBlock.data()); }
int32_t Size(const std::string& aBlock) { return static_cast<int32_t>(aBlock.size()); }

// Waits for the one answer of aRecorder and returns its block.
std::string Answer(Recorder& aRecorder, uint32_t aId) {
  EXPECT_TRUE(aRecorder.WaitFor(1));
  const auto calls = aRecorder.Calls();
  if (calls.empty()) return {};
  EXPECT_EQ(calls[0].userData, &aRecorder);
  EXPECT_EQ(calls[0].id, aId);
  return calls[0].blocks[0];
}

TEST(Features, PreviewDescribesTheFontAndItsRendering) {
  FeatureSession<IFontLibPreviewGenerator> previews;
  ASSERT_TRUE(previews.Open(GUID_PREVIEWGENERATOR));
  const std::string request = fb::EncodePreviewRequest({3, u"Hello", 20});
  Recorder known, unknown;
  EXPECT_EQ(previews->RequestPreview(&Recorder::BlockReady, &known, request.data(), Size(request)), 1u);
  const std::string other = fb::EncodePreviewRequest({99, u"Hello", 20});
  EXPECT_EQ(previews->RequestPreview(&Recorder::BlockReady, &unknown, other.data(), Size(other)), 2u);
  const fb::TPreviewResult result = fb::DecodePreviewResult(Answer(known, 1));
  EXPECT_EQ(result.fFontId, 3u);
  EXPECT_EQ(result.fDescription, u"Brisk Sans Regular: Hello");
  EXPECT_EQ(result.fWidth, 60u);
  EXPECT_EQ(result.fHeight, 24u);
  EXPECT_EQ(fb::DecodePreviewResult(Answer(unknown, 2)).fDescription, u"");
}

TEST(Features, SummaryCountsTheFontsAskedFor) {
  FeatureSession<IFontLibSummaryGenerator> summaries;
  ASSERT_TRUE(summaries.Open(GUID_SUMMARYGENERATOR));
  Recorder all, some;
  EXPECT_EQ(summaries->RequestSummary(&Recorder::BlockReady, 1, &all, nullptr, 0), 1u);
  const std::string ids = fb::EncodeFontIds({1, 2, 4});
  EXPECT_EQ(summaries->RequestSummary(&Recorder::BlockReady, 1, &some, ids.data(), Size(ids)), 2u);
  const fb::TSummary whole = fb::DecodeSummary(Answer(all, 1));
  EXPECT_EQ(whole.fFonts, 6u);
  EXPECT_EQ(whole.fActive, 3u);
  EXPECT_EQ(whole.fFamilies, 4u);
  const fb::TSummary part = fb::DecodeSummary(Answer(some, 2));
  EXPECT_EQ(part.fFonts, 3u);
  EXPECT_EQ(part.fActive, 2u);
  EXPECT_EQ(part.fFamilies, 2u);
}

TEST(Features, GroupsAreAddedFilledMovedListedAndDeleted) {
  FeatureSession<IFontLibGroupManager> groups;
  ASSERT_TRUE(groups.Open(GUID_GROUPMANAGER));
  Recorder list, add, fill, move, del;
  EXPECT_EQ(groups->RequestList(&Recorder::BlockReady, &list), 1u);
  const auto before = fb::DecodeGroups(Answer(list, 1));
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[1].fName, u"Serif");
  EXPECT_EQ(before[1].fParent, 1);

  const std::string group = fb::EncodeGroupDescription({0, 0, u"Display"});
  EXPECT_EQ(groups->AddGroup(&Recorder::BlockReady, &add, group.data(), Size(group)), 2u);
  const auto added = fb::DecodeGroups(Answer(add, 2));
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[2].fName, u"Display");
  const int32_t display = added[2].fId;

  const std::string fonts = fb::EncodeGroupFonts({0, display, {4, 6, 77}}, false);
  groups->AddToGroup(&Recorder::BlockReady, &fill, fonts.data(), Size(fonts));
  EXPECT_EQ(fb::DecodeGroups(Answer(fill, 3))[2].fFonts, (std::vector<uint32_t>{4, 6}));  // 77 is no font

  groups->MoveGroup(&Recorder::BlockReady, &move, display, 1, 0);
  EXPECT_EQ(fb::DecodeGroups(Answer(move, 4))[2].fParent, 1);

  groups->DelGroup(&Recorder::BlockReady, &del, static_cast<uint32_t>(display));
  EXPECT_EQ(fb::DecodeGroups(Answer(del, 5)).size(), 2u);
}

TEST(Features, TagsAndNotesAreKept) {
  FeatureSession<IFontLibUserDataManager> users;
  ASSERT_TRUE(users.Open(GUID_USERDATAMANAGER));
  const std::string tags = fb::EncodeFontTags({{1, 2}, {u"bookish", u"warm"}});
  users->SendTags(U8(tags), static_cast<uint32_t>(tags.size()));
  const std::string remove = fb::EncodeFontTags({{2}, {u"warm"}});
  users->SendRemoveTags(U8(remove), static_cast<uint32_t>(remove.size()));
  const std::string note = fb::EncodeFontNote({{1}, u"for headings"});
  users->SendNotes(U8(note), static_cast<uint32_t>(note.size()));
  users->SendRating(1, 5);
  // Messages have no answer; a request after them on the same connection is
  // answered after they were taken.
  Recorder list;
  EXPECT_EQ(users->RequestTagList(&Recorder::BlockReady, &list), 1u);
  const auto tagList = fb::DecodeTags(Answer(list, 1));
  ASSERT_EQ(tagList.size(), 2u);
  EXPECT_EQ(tagList[0].fName, u"bookish");
  EXPECT_EQ(tagList[0].fFontCount, 2u);
  EXPECT_EQ(tagList[1].fName, u"warm");
  EXPECT_EQ(tagList[1].fFontCount, 1u);
}

TEST(Features, LibrariesAreListedAddedAndRemoved) {
  FeatureSession<IFontLibLibraryManager> libraries;
  ASSERT_TRUE(libraries.Open(GUID_LIBRARYMANAGER));
  Recorder list, add, remove;
  EXPECT_EQ(libraries->RequestList(&Recorder::BlockReady, &list), 1u);
  const auto before = fb::DecodeLibraries(Answer(list, 1));
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0].fName, u"Main");
  EXPECT_EQ(before[0].fFontCount, 4u);
  const std::string entry = fb::EncodeLibraryEntry({0, u"Projects", u"/fonts/projects"});
  EXPECT_EQ(libraries->AddEntry(&Recorder::BlockReady, &add, entry.data(), Size(entry)), 2u);
  const auto added = fb::DecodeLibraries(Answer(add, 2));
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[2].fPath, u"/fonts/projects");
  EXPECT_EQ(libraries->RemoveEntry(&Recorder::BlockReady, &remove, added[2].fId), 3u);
  EXPECT_EQ(fb::DecodeLibraries(Answer(remove, 3)).size(), 2u);
}

}  // namespace
}  // namespace e2e
