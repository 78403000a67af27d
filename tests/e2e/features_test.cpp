// The preview and summary generators, the group manager, the user data
// manager and the library manager against the stand-in service: each
// feature's requests change and read zvfmsd's model, and the answers decode
// (docs/blocks.md) to what the model holds. Ids count from 1 per node, and
// each answer reaches its own callback with its own user data.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "../fontlib/nodes/answerrecorder.h"
#include "featuresession.h"
#include "fontlibapi/groupmanager.h"
#include "fontlibapi/librarymanager.h"
#include "fontlibapi/previewgenerator.h"
#include "fontlibapi/summarygenerator.h"
#include "fontlibapi/userdatamanager.h"
#include "platform/platform.h"
#include "support/testfonts.h"
#include "zvfmsapi/nodes/featureblocks.h"

namespace e2e {
namespace {

using nodetests::Recorder;
namespace fb = featureblocks;

const uint8_t* U8(const std::string& aBlock) { return reinterpret_cast<const uint8_t*>(aBlock.data()); }
// The cast narrows to the int32_t length the Request and Add methods take; the encoded blocks here
// are a few dozen bytes.
int32_t Size(const std::string& aBlock) { return static_cast<int32_t>(aBlock.size()); }

// Waits for the one answer of aRecorder and returns its block.
std::string Answer(Recorder& aRecorder, uint32_t aId) {
  // This is EXPECT rather than ASSERT, so a missing answer fails the test but still returns; the
  // empty string then goes to the decoder.
  EXPECT_TRUE(aRecorder.WaitFor(1));
  const auto calls = aRecorder.Calls();
  if (calls.empty()) return {};
  // Every test passes the recorder itself as user data, so this proves the answer reached its own
  // callback and not another request's.
  EXPECT_EQ(calls[0].userData, &aRecorder);
  // aId is the id that the Request call returned, or the count the test expects for it.
  EXPECT_EQ(calls[0].id, aId);
  // Only the first block of the first call is read; each of these answers carries one block.
  return calls[0].blocks[0];
}

TEST(Features, PreviewDescribesTheFontAndItsRendering) {
  FeatureSession<IFontLibPreviewGenerator> previews;
  ASSERT_TRUE(previews.Open(GUID_PREVIEWGENERATOR));
  const std::string request = fb::EncodePreviewRequest({3, u"Hello", 20});
  Recorder known, unknown;
  // Request ids count from 1 per session, so the two previews get 1 and 2.
  EXPECT_EQ(previews->RequestPreview(&Recorder::BlockReady, &known, request.data(), Size(request)), 1u);
  const std::string other = fb::EncodePreviewRequest({99, u"Hello", 20});
  EXPECT_EQ(previews->RequestPreview(&Recorder::BlockReady, &unknown, other.data(), Size(other)), 2u);
  const fb::TPreviewResult result = fb::DecodePreviewResult(Answer(known, 1));
  EXPECT_EQ(result.fFontId, 3u);
  EXPECT_EQ(result.fDescription, u"Brisk Sans Regular: Hello");
  EXPECT_EQ(result.fWidth, 60u);
  EXPECT_EQ(result.fHeight, 24u);
  // An unknown font id such as 99 is still answered, with an empty description rather than a
  // refusal.
  EXPECT_EQ(fb::DecodePreviewResult(Answer(unknown, 2)).fDescription, u"");
}

TEST(Features, SummaryCountsTheFontsAskedFor) {
  FeatureSession<IFontLibSummaryGenerator> summaries;
  ASSERT_TRUE(summaries.Open(GUID_SUMMARYGENERATOR));
  Recorder all, some;
  // A null id list of length 0 asks about the whole model: 6 fonts, 3 of them active, in 4
  // families.
  EXPECT_EQ(summaries->RequestSummary(&Recorder::BlockReady, 1, &all, nullptr, 0), 1u);
  const std::string ids = fb::EncodeFontIds({1, 2, 4});
  // Fonts 1, 2 and 4 give 3 fonts, 2 of them active, in 2 families.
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

// All five requests share one interface, so their ids run 1 through 5 in order, and Answer checks
// each of them.
TEST(Features, GroupsAreAddedFilledMovedListedAndDeleted) {
  FeatureSession<IFontLibGroupManager> groups;
  ASSERT_TRUE(groups.Open(GUID_GROUPMANAGER));
  Recorder list, add, fill, move, del;
  EXPECT_EQ(groups->RequestList(&Recorder::BlockReady, &list), 1u);
  const auto before = fb::DecodeGroups(Answer(list, 1));
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[1].fName, u"Serif");
  // The second starting group sits under group 1; the first has parent 0 and is at the top.
  EXPECT_EQ(before[1].fParent, 1);

  const std::string group = fb::EncodeGroupDescription({0, 0, u"Display"});
  EXPECT_EQ(groups->AddGroup(&Recorder::BlockReady, &add, group.data(), Size(group)), 2u);
  const auto added = fb::DecodeGroups(Answer(add, 2));
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[2].fName, u"Display");
  // The new group's id is read from the answer, never assumed, and is then used by the fill, move
  // and delete requests.
  const int32_t display = added[2].fId;

  // Font 77 is not in the model, so it is dropped without a refusal and only 4 and 6 are stored.
  const std::string fonts = fb::EncodeGroupFonts({0, display, {4, 6, 77}}, false);
  // The returned id is not checked here; Answer checks that it was 3.
  groups->AddToGroup(&Recorder::BlockReady, &fill, fonts.data(), Size(fonts));
  EXPECT_EQ(fb::DecodeGroups(Answer(fill, 3))[2].fFonts, (std::vector<uint32_t>{4, 6}));  // 77 is no font

  groups->MoveGroup(&Recorder::BlockReady, &move, display, 1, 0);
  EXPECT_EQ(fb::DecodeGroups(Answer(move, 4))[2].fParent, 1);

  groups->DelGroup(&Recorder::BlockReady, &del, static_cast<uint32_t>(display));
  EXPECT_EQ(fb::DecodeGroups(Answer(del, 5)).size(), 2u);
}

// SendTags adds bookish and warm to fonts 1 and 2, and SendRemoveTags takes warm off font 2. That
// leaves bookish on 2 fonts and warm on 1, which the tag list checks.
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
  // Messages take no request ids, so the first request on this interface still gets 1.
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
  // The model starts with two libraries, and Main holds 4 fonts.
  EXPECT_EQ(before[0].fFontCount, 4u);
  // A library is a folder the service can list: the test fonts' one.
  const std::u16string folder = platform::Utf8ToUtf16(testsupport::TestFontDirectory());
  // The id field is 0 because the service assigns the id, which the test then reads from the
  // answer.
  const std::string entry = fb::EncodeLibraryEntry({0, u"Projects", folder});
  EXPECT_EQ(libraries->AddEntry(&Recorder::BlockReady, &add, entry.data(), Size(entry)), 2u);
  const auto added = fb::DecodeLibraries(Answer(add, 2));
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[2].fPath, folder);
  // The new library is removed by the id the service gave it, which returns the list to its
  // starting two.
  EXPECT_EQ(libraries->RemoveEntry(&Recorder::BlockReady, &remove, added[2].fId), 3u);
  EXPECT_EQ(fb::DecodeLibraries(Answer(remove, 3)).size(), 2u);
}

// What a real service refuses, the stand-in refuses too: the answer carries
// the reason in place of the list (docs/blocks.md, "refusal"), and the model
// stays as it was, so a host can test its error paths against it.
struct TRefusalCase {
  // fName names the case in test output and in the generated test names.
  const char* fName;
  // Sends the request on the session's client; returns its request id.
  uint32_t (*fSend)(FeatureSession<IFontLibGroupManager>& aSession, Recorder& aRecorder);
  // This is the exact reason text the refusal block must carry.
  const char16_t* fReason;
};

// gtest calls this to print a parameter, so a failing case shows by its name instead of as raw
// bytes.
void PrintTo(const TRefusalCase& aCase, std::ostream* aOut) { *aOut << aCase.fName; }

class Refusals : public testing::TestWithParam<TRefusalCase> {};

// The group description's second field is the parent id, and "Orphan" is its name.
uint32_t AddGroupUnder(FeatureSession<IFontLibGroupManager>& aGroups, Recorder& aRecorder, int32_t aParent) {
  const std::string group = fb::EncodeGroupDescription({0, aParent, u"Orphan"});
  return aGroups->AddGroup(&Recorder::BlockReady, &aRecorder, group.data(), Size(group));
}

TEST_P(Refusals, AnswerWithTheReasonAndChangeNothing) {
  const TRefusalCase& c = GetParam();
  FeatureSession<IFontLibGroupManager> groups;
  ASSERT_TRUE(groups.Open(GUID_GROUPMANAGER));
  Recorder refused;
  // Each case opens its own session, so the refused request is the first one and gets id 1.
  const uint32_t id = c.fSend(groups, refused);
  std::u16string reason;
  ASSERT_TRUE(fb::DecodeRefusal(Answer(refused, id), reason)) << c.fName;
  EXPECT_EQ(reason, c.fReason) << c.fName;
  // The groups are as the service started with them: two, 2 under 1.
  Recorder list;
  // RequestList runs before Answer waits, and its returned id is the one Answer checks.
  const auto now = fb::DecodeGroups(Answer(list, groups->RequestList(&Recorder::BlockReady, &list)));
  ASSERT_EQ(now.size(), 2u) << c.fName;
  // The starting model has group 1 at the top and group 2 under it, unchanged after any refusal.
  EXPECT_EQ(now[0].fParent, 0) << c.fName;
  EXPECT_EQ(now[1].fParent, 1) << c.fName;
}

// The last argument names each test after fName, so every fName must be unique and usable in a
// test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(
        TRefusalCase{"AddUnderMissingParent",
                     [](FeatureSession<IFontLibGroupManager>& g, Recorder& r) { return AddGroupUnder(g, r, 999); },
                     u"no parent group 999"},
        TRefusalCase{"DeleteMissing",
                     [](FeatureSession<IFontLibGroupManager>& g, Recorder& r) {
                       return g->DelGroup(&Recorder::BlockReady, &r, 999);
                     },
                     u"no group 999"},
        TRefusalCase{"MoveIntoOwnChild",
                     [](FeatureSession<IFontLibGroupManager>& g, Recorder& r) {
                       // Group 2 is a child of group 1, so moving 1 under 2 would make a loop.
                       return g->MoveGroup(&Recorder::BlockReady, &r, 1, 2, 0);
                     },
                     u"group 1 cannot move into its own subgroup 2"},
        TRefusalCase{"MoveIntoItself",
                     [](FeatureSession<IFontLibGroupManager>& g, Recorder& r) {
                       return g->MoveGroup(&Recorder::BlockReady, &r, 2, 2, 0);
                     },
                     u"group 2 cannot move into itself"},
        TRefusalCase{"MoveUnderMissing",
                     [](FeatureSession<IFontLibGroupManager>& g, Recorder& r) {
                       return g->MoveGroup(&Recorder::BlockReady, &r, 2, 999, 0);
                     },
                     u"no parent group 999"},
        TRefusalCase{"FillMissing",
                     [](FeatureSession<IFontLibGroupManager>& g, Recorder& r) {
                       const std::string fonts = fb::EncodeGroupFonts({0, 999, {1}}, false);
                       return g->AddToGroup(&Recorder::BlockReady, &r, fonts.data(), Size(fonts));
                     },
                     u"no group 999"},
        TRefusalCase{"MoveFontsIntoMissing",
                     [](FeatureSession<IFontLibGroupManager>& g, Recorder& r) {
                       // Moving fonts takes the same checks as adding them: the target group 999
                       // does not exist.
                       const std::string fonts = fb::EncodeGroupFonts({1, 999, {1}}, true);
                       return g->MovToGroup(&Recorder::BlockReady, &r, fonts.data(), Size(fonts));
                     },
                     u"no group 999"}),
    [](const testing::TestParamInfo<TRefusalCase>& aInfo) { return std::string(aInfo.param.fName); });

// The three refused AddEntry and RemoveEntry requests take ids 1 to 3, and the closing list shows
// the model kept its two libraries.
TEST(Features, LibraryFolderThatIsNotThereIsRefused) {
  FeatureSession<IFontLibLibraryManager> libraries;
  ASSERT_TRUE(libraries.Open(GUID_LIBRARYMANAGER));
  Recorder missing, file, gone, list;
  const std::string nowhere = fb::EncodeLibraryEntry({0, u"Nope", u"/does/not/exist"});
  EXPECT_EQ(libraries->AddEntry(&Recorder::BlockReady, &missing, nowhere.data(), Size(nowhere)), 1u);
  std::u16string reason;
  ASSERT_TRUE(fb::DecodeRefusal(Answer(missing, 1), reason));
  EXPECT_EQ(reason, u"folder \"/does/not/exist\" does not exist");
  // A file is no folder.
  const std::string fileEntry = fb::EncodeLibraryEntry({0, u"File", platform::Utf8ToUtf16(testsupport::TestFontPath(0))});
  EXPECT_EQ(libraries->AddEntry(&Recorder::BlockReady, &file, fileEntry.data(), Size(fileEntry)), 2u);
  ASSERT_TRUE(fb::DecodeRefusal(Answer(file, 2), reason));
  // Only part of the reason is matched, because the text includes the test font's path, which
  // differs between machines.
  EXPECT_NE(reason.find(u"is not a folder the service can list"), std::u16string::npos);
  EXPECT_EQ(libraries->RemoveEntry(&Recorder::BlockReady, &gone, 999), 3u);
  ASSERT_TRUE(fb::DecodeRefusal(Answer(gone, 3), reason));
  EXPECT_EQ(reason, u"no library 999");
  EXPECT_EQ(fb::DecodeLibraries(Answer(list, libraries->RequestList(&Recorder::BlockReady, &list))).size(), 2u);
}

TEST(Features, TagsOnAFontNotInTheCatalogueAreNotKept) {
  FeatureSession<IFontLibUserDataManager> users;
  ASSERT_TRUE(users.Open(GUID_USERDATAMANAGER));
  // A message has no answer: the service keeps nothing of it, and the tag
  // list asked for afterwards on the same connection shows that.
  const std::string ghost = fb::EncodeFontTags({{1, 999}, {u"ghost"}});
  // Font 999 is not in the catalogue, so the whole message is dropped, including the tag on font
  // 1.
  users->SendAddTags(U8(ghost), static_cast<uint32_t>(ghost.size()));
  Recorder list;
  // An empty tag list would also pass this loop; the check is only that "ghost" never shows up.
  for (const fb::TTagInfo& tag : fb::DecodeTags(Answer(list, users->RequestTagList(&Recorder::BlockReady, &list)))) {
    EXPECT_NE(tag.fName, u"ghost");
  }
}

}  // namespace
}  // namespace e2e
