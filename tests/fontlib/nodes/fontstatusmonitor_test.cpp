// The font status monitor node. On no router, with the service's commands
// delivered by the test: which "BRDC" payloads count (exactly 4 bytes), and
// "SCHG" with any payload making the client responsible. Over the build's
// real pipe against a scripted "FSMN": the announcement is one empty "SCHG",
// a reported change before the service's "SCHG" sends nothing, and after it
// every snapshot reaches the service and carries the last broadcast's update
// id. The monitor's thread itself is tested in loadedmonitor_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fontlib/nodes/fontstatusmonitor/fontstatusmonitor.h"
#include "platform/platform.h"
#include "support/scripted_service.h"
#include "utils/readerwriter.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/nodes/fontsnapshot.h"

namespace {

using TNode = TFontLibFontStatusMonitorNode;
using testsupport::kWireHang;

void OneFont(platform::FontVisitor aVisitor, void* aContext, uint64_t) {
  platform::EnumeratedFont font;
  font.faceName = u"Only";
  font.fullName = u"Only Regular";
  font.styleName = u"Regular";
  font.fontType = platform::kTrueTypeFontType;
  aVisitor(font, aContext);
}

// Broadcasts, counted and waited for (router workers broadcast).
std::mutex gBroadcastLock;
std::condition_variable gBroadcasted;
int gBroadcasts = 0;  // guarded by gBroadcastLock
void CountBroadcast() {
  std::lock_guard<std::mutex> guard(gBroadcastLock);
  ++gBroadcasts;
  gBroadcasted.notify_all();
}
int Broadcasts() {
  std::lock_guard<std::mutex> guard(gBroadcastLock);
  return gBroadcasts;
}
bool WaitForBroadcasts(int aCount) {
  std::unique_lock<std::mutex> lock(gBroadcastLock);
  return gBroadcasted.wait_for(lock, kWireHang, [&] { return gBroadcasts >= aCount; });
}

TFontLibLoadedMonitor::TSetup TestSetup() {
  TFontLibLoadedMonitor::TSetup setup;
  setup.fEnumerator = &OneFont;
  setup.fBroadcast = &CountBroadcast;
  setup.fPeriodMs = 3600 * 1000;  // no periodic check gets in the way
  return setup;
}

void Deliver(TNode* aNode, uint32_t aCode, const RawByteString& aPayload) {
  auto command = TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
  command->SetCommandSig(aCode);
  aNode->DeliverCommand(command.get());
}

TEST(FontStatusMonitorNode, OnlyAFourByteBroadcastRequestCounts) {
  {
    std::lock_guard<std::mutex> guard(gBroadcastLock);
    gBroadcasts = 0;
  }
  TRef<TNode> node = TZVFMSCommandNode::Create<TNode>(nullptr, TestSetup());
  struct Case {
    const char* payload;
    size_t size;
    int32_t updateId;  // afterwards
    int broadcasts;    // afterwards
  };
  const Case cases[] = {
      {"", 0, 0, 0},
      {"\x07\x00\x00", 3, 0, 0},
      {"\x07\x00\x00\x00\x00", 5, 0, 0},
      {"\x07\x00\x00\x00\x09\x00\x00\x00", 8, 0, 0},
      {"\x07\x00\x00\x00", 4, 7, 1},
      {"\xFE\xFF\xFF\xFF", 4, -2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Deliver(node.get(), TNode::kBroadcastCode, RawByteString(c.payload, c.size));
    EXPECT_EQ(node->LoadedMonitor().UpdateId(), c.updateId);
    EXPECT_EQ(Broadcasts(), c.broadcasts);
  }
  EXPECT_FALSE(node->LoadedMonitor().Active());  // a broadcast request makes no client responsible
  Deliver(node.get(), TNode::kPassthroughCode, "any payload");
  EXPECT_TRUE(node->LoadedMonitor().Active());
}

class FontStatusMonitorOverPipe : public testing::Test {
 protected:
  void SetUp() override {
    fService = fLink.AddService(TNode::kNodeSignature, true);
    ASSERT_TRUE(fLink.Connect());
  }
  void TearDown() override { fNode = TRef<TNode>(); }

  testsupport::ScriptedServiceLink fLink{"zvf-fsmn"};
  testsupport::ScriptedServiceNode* fService = nullptr;
  TRef<TNode> fNode;
};

TEST_F(FontStatusMonitorOverPipe, AnnouncedClientMadeResponsibleSendsSnapshotsWithTheBroadcastUpdateId) {
  fNode = TZVFMSCommandNode::Create<TNode>(fLink.Client(), TestSetup());
  IFontLibFontStatusMonitor* monitor = fNode.get();
  monitor->WMFontChangeReceived();  // not responsible yet: nothing goes out
  monitor->AnnouncePassthrough();
  auto received = fService->WaitFor(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(SignatureText(received[0].code), "SCHG");
  EXPECT_EQ(received[0].payload, "");

  const int broadcasts = Broadcasts();
  fService->Push(received[0].connection, TNode::kBroadcastCode, RawByteString("\x07\x00\x00\x00", 4));
  ASSERT_TRUE(WaitForBroadcasts(broadcasts + 1));
  fService->Push(received[0].connection, TNode::kPassthroughCode, {});
  received = fService->WaitFor(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(SignatureText(received[1].code), "LFLS");
  EXPECT_EQ(received[1].payload.substr(0, 4), std::string("\x07\x00\x00\x00", 4));
  const fontsnapshot::TFontSnapshot snapshot = fontsnapshot::DecodeFontSnapshot(received[1].payload);
  ASSERT_EQ(snapshot.fFonts.size(), 1u);
  EXPECT_EQ(snapshot.fFonts[0].fFullName, u"Only Regular");

  monitor->WMFontChangeReceived();  // the host's report: one more snapshot
  received = fService->WaitFor(3);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(SignatureText(received[2].code), "LFLS");
  EXPECT_EQ(received[2].payload, received[1].payload);
}

}  // namespace
