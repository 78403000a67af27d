// The view generator against the stand-in service: views of its built-in
// catalogue decoded from the blocks (docs/blocks.md), ids per node, the
// callback and user data of each request, a second answer for one request,
// and a node released with a request the service never answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../fontlib/nodes/answerrecorder.h"
#include "fontlibapi/viewgenerator.h"
#include "featuresession.h"
#include "host.h"
#include "standin.h"
#include "zvfmsapi/nodes/featureblocks.h"

namespace e2e {
namespace {

using nodetests::Recorder;
namespace fb = featureblocks;

const WideChar* W(const char16_t* aText) { return reinterpret_cast<const WideChar*>(aText); }

std::vector<std::u16string> Families(const std::string& aBlock) {
  std::vector<std::u16string> names;
  for (const fb::TFontInfo& font : fb::DecodeFonts(aBlock)) names.push_back(font.fFamily + u" " + font.fStyle);
  return names;
}

class ViewGenerator : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fViews.Open(GUID_VIEWGENERATOR)); }
  FeatureSession<IFontLibViewGenerator> fViews;
};

TEST_F(ViewGenerator, ActiveViewListsTheActiveFonts) {
  Recorder recorder;
  EXPECT_EQ(fViews->RequestActiveView(&Recorder::ViewReady, &recorder), 1u);
  ASSERT_TRUE(recorder.WaitFor(1));
  const auto call = recorder.Calls()[0];
  EXPECT_EQ(call.userData, &recorder);
  EXPECT_EQ(call.id, 1u);
  EXPECT_EQ(Families(call.blocks[0]),
            (std::vector<std::u16string>{u"Aldine Serif Regular", u"Aldine Serif Italic", u"Brisk Sans Regular"}));
  EXPECT_EQ(fb::DecodeText(call.blocks[1]), u"Active");
  EXPECT_EQ(call.blocks[2], "");
}

TEST_F(ViewGenerator, RequestsOfEveryKindAnswerTheirOwnCallbacks) {
  Recorder group, list, compile, source, reserror;
  EXPECT_EQ(fViews->RequestGroupView(&Recorder::ViewReady, &group, 1, true), 1u);
  EXPECT_EQ(fViews->RequestViewList(&Recorder::ViewReady, &list, 1), 2u);
  EXPECT_EQ(fViews->CompileView(&Recorder::ViewReady, &compile, W(u"ignored"), W(u"Sans")), 3u);
  EXPECT_EQ(fViews->RequestResErrorView(&Recorder::ViewReady, &reserror), 4u);
  for (Recorder* recorder : {&group, &list, &compile, &reserror}) ASSERT_TRUE(recorder->WaitFor(1));
  EXPECT_EQ(Families(group.Calls()[0].blocks[0]),
            (std::vector<std::u16string>{u"Aldine Serif Regular", u"Aldine Serif Italic", u"Brisk Sans Regular"}));
  EXPECT_EQ(fb::DecodeTexts(list.Calls()[0].blocks[0]), std::vector<std::u16string>{u"Serif faces"});
  EXPECT_EQ(Families(compile.Calls()[0].blocks[0]), (std::vector<std::u16string>{u"Brisk Sans Regular", u"Brisk Sans Bold"}));
  EXPECT_EQ(Families(reserror.Calls()[0].blocks[0]), std::vector<std::u16string>{u"Dingbat Ornaments Regular"});
  // The compiled view is kept: its source can be asked for by name.
  EXPECT_EQ(fViews->RequestViewSource(&Recorder::ViewReady, &source, W(u"Sans")), 5u);
  ASSERT_TRUE(source.WaitFor(1));
  EXPECT_EQ(fb::DecodeText(source.Calls()[0].blocks[0]), u"Sans");
}

TEST_F(ViewGenerator, RenameAndDeleteChangeTheViewList) {
  Recorder rename, after, del, last;
  fViews->RenameView(&Recorder::ViewReady, &rename, W(u"Serif faces"), W(u"Bookish"));
  ASSERT_TRUE(rename.WaitFor(1));
  EXPECT_EQ(fb::DecodeText(rename.Calls()[0].blocks[1]), u"Bookish");
  fViews->RequestViewList(&Recorder::ViewReady, &after, 1);
  ASSERT_TRUE(after.WaitFor(1));
  EXPECT_EQ(fb::DecodeTexts(after.Calls()[0].blocks[0]), std::vector<std::u16string>{u"Bookish"});
  fViews->DeleteView(&Recorder::ViewReady, &del, W(u"Bookish"));
  ASSERT_TRUE(del.WaitFor(1));
  fViews->RequestViewList(&Recorder::ViewReady, &last, 1);
  ASSERT_TRUE(last.WaitFor(1));
  EXPECT_TRUE(fb::DecodeTexts(last.Calls()[0].blocks[0]).empty());
}

TEST_F(ViewGenerator, ASecondAnswerForOneRequestCallsNothing) {
  Recorder twice, after;
  const uint32_t id = fViews->RequestNamedView(&Recorder::ViewReady, &twice, W(u"e2e:twice"));
  ASSERT_TRUE(twice.WaitFor(1));
  // A later request on the same connection is answered after both answers
  // of the first were sent; answers are delivered in any order, so wait for
  // it and then check that the repeated answer called nothing.
  fViews->RequestNamedView(&Recorder::ViewReady, &after, W(u"All"));
  ASSERT_TRUE(after.WaitFor(1));
  ASSERT_TRUE(PollUntil([&] { return twice.Calls().size() >= 1; }));
  EXPECT_EQ(twice.Calls().size(), 1u);
  EXPECT_EQ(twice.Calls()[0].id, id);
}

TEST_F(ViewGenerator, ARaisingCallbackLeavesTheNodeWorking) {
  Recorder raising, next;
  raising.RaiseNext();
  fViews->RequestActiveView(&Recorder::ViewReady, &raising);
  ASSERT_TRUE(raising.WaitFor(1));
  EXPECT_EQ(fViews->RequestActiveView(&Recorder::ViewReady, &next), 2u);
  ASSERT_TRUE(next.WaitFor(1));
  EXPECT_EQ(next.Calls()[0].id, 2u);
}

TEST_F(ViewGenerator, NodeReleasedWithARequestPendingCallsNothing) {
  Recorder never, answered;
  fViews->RequestNamedView(&Recorder::ViewReady, &never, W(u"e2e:never"));
  fViews->RequestNamedView(&Recorder::ViewReady, &answered, W(u"All"));
  ASSERT_TRUE(answered.WaitFor(1));  // the unanswered request reached the service before this answer
  fViews.Close();                    // the host's reference, then the client and its registry
  EXPECT_TRUE(never.Calls().empty());
}

}  // namespace
}  // namespace e2e
