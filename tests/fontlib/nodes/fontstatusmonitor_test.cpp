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
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fontlib/nodes/fontstatusmonitor/fontstatusmonitor.h"
#include "namedpipes/namedpipes.h"
#include "namedpipes/namedpipeserver.h"
#include "platform/platform.h"
#include "support/helper_program.h"
#include "utils/readerwriter.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/handshake.h"
#include "zvfmsapi/nodes/fontsnapshot.h"

namespace {

using TNode = TFontLibFontStatusMonitorNode;
constexpr std::chrono::milliseconds kHang{20000};

void OneFont(platform::FontVisitor aVisitor, void* aContext) {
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
  return gBroadcasted.wait_for(lock, kHang, [&] { return gBroadcasts >= aCount; });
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

// The service's "FSMN": records what arrives.
class ScriptedMonitorService final : public TZVFMSCommandNode {
 public:
  explicit ScriptedMonitorService(TZVFMSCommandRouter* aRouter)
      : TZVFMSCommandNode(u"scripted monitor", TNode::kNodeSignature, true, aRouter) {}
  struct Received {
    uint32_t code;
    uint32_t connection;
    RawByteString payload;
  };
  std::vector<Received> WaitFor(size_t aCount) {
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait_for(lock, kHang, [&] { return fReceived.size() >= aCount; });
    return fReceived;
  }
  void Push(uint32_t aConnection, uint32_t aCode, const RawByteString& aPayload) {
    auto command = TManagedRef<TZVFMSCommand>::Adopt(
        TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
    command->SetDestCID(aConnection);
    command->SetDestNID(TNode::kNodeSignature);
    SendEx(aCode, command.get());
  }

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override {
    std::lock_guard<std::mutex> guard(fLock);
    fReceived.push_back({aCommand->CommandSig(), aCommand->SourceCID(),
                         RawByteString(reinterpret_cast<const char*>(aCommand->Data()), aCommand->DataSize())});
    fChanged.notify_all();
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<Received> fReceived;  // guarded by fLock
};

TZVFMSIdentInfo TestIdent(const char16_t (&aId)[5]) {
  TZVFMSIdentInfo ident;
  std::memset(&ident, 0, sizeof ident);
  std::memcpy(ident.Id, aId, sizeof ident.Id);
  ident.Version = {1, 0, 0, 0};
  ident.AppGUID = kZVFMSLibraryGUID;
  return ident;
}

class FontStatusMonitorOverPipe : public testing::Test {
 protected:
  void SetUp() override {
    TZVFMSCommandSocketHandshake::SetLibIdent(TestIdent(u"FMSL"));
    TZVFMSCommandSocketHandshake::SetAppIdent(TestIdent(u"TEST"));
    const std::u16string pipeName = platform::Utf8ToUtf16(testsupport::UniqueName("zvf-fsmn"));
    fServer = TThreadEx::Create<TZVFMSCommandRouter>(true, 2u, 0);
    fServer->fOnCanAcceptSocket = [](TZVFMSCommandSocket*, uint32_t& aCode, std::u16string& aMessage,
                                     TZVFMSErrorCode&, bool& aCanAccept) {
      aCode = static_cast<uint32_t>(TZVFMSStatusCode::scReady);
      aMessage = u"Ready";
      aCanAccept = true;
    };
    fService = TZVFMSCommandNode::Create<ScriptedMonitorService>(fServer.get());
    fPipeServer = std::make_unique<TNamedPipeServer>(pipeName, [this](std::unique_ptr<TNamedPipeSocket> aPipe) {
      fServer->AddSocket(new TZVFMSCommandSocket(7, std::move(aPipe)));
    });
    fClient = TThreadEx::Create<TZVFMSCommandRouter>(false, 2u, 0);
    fClient->fOnRouterStatus = [this](TZVFMSStatusCode, TZVFMSErrorCode, const std::u16string&) {
      std::lock_guard<std::mutex> guard(fLock);
      fReady = true;
      fChanged.notify_all();
    };
    auto pipe = std::make_unique<TNamedPipeClientSocket>();
    ASSERT_TRUE(pipe->Connect(pipeName));
    fClient->AddSocket(new TZVFMSCommandSocket(0, std::move(pipe)));
    std::unique_lock<std::mutex> lock(fLock);
    ASSERT_TRUE(fChanged.wait_for(lock, kHang, [this] { return fReady; }));
  }
  // Routers first: a router that is gone no longer tells its nodes of
  // connections that end, so the nodes can go after it.
  void TearDown() override {
    fClient.reset();
    fPipeServer.reset();
    fServer.reset();
    fNode = TRef<TNode>();
    fService = TRef<ScriptedMonitorService>();
  }

  std::unique_ptr<TZVFMSCommandRouter> fServer;
  TRef<ScriptedMonitorService> fService;
  std::unique_ptr<TNamedPipeServer> fPipeServer;
  std::unique_ptr<TZVFMSCommandRouter> fClient;
  TRef<TNode> fNode;
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReady = false;  // guarded by fLock
};

TEST_F(FontStatusMonitorOverPipe, AnnouncedClientMadeResponsibleSendsSnapshotsWithTheBroadcastUpdateId) {
  fNode = TZVFMSCommandNode::Create<TNode>(fClient.get(), TestSetup());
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
