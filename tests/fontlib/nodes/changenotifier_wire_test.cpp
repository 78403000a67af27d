// The change notifier over the build's real pipe against a scripted service
// end: creating the node subscribes with exactly one "REGN" (empty payload)
// to "CNOT", and what the service end pushes then reaches the notifier.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fontlib/nodes/changenotifier/changenotifier.h"
#include "namedpipes/namedpipes.h"
#include "namedpipes/namedpipeserver.h"
#include "platform/platform.h"
#include "support/helper_program.h"
#include "utils/readerwriter.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/handshake.h"

namespace {

using TNode = TFontLibChangeNotifierNode;
constexpr std::chrono::milliseconds kHang{20000};

// The service's "CNOT": records what arrives and remembers who subscribed.
class ScriptedNotifier final : public TZVFMSCommandNode {
 public:
  explicit ScriptedNotifier(TZVFMSCommandRouter* aRouter)
      : TZVFMSCommandNode(u"scripted notifier", TNode::kNodeSignature, true, aRouter) {}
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

// A group notifier that wakes the test.
struct GroupSeen {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<uint32_t, uint32_t>> values;  // guarded by lock
  static void ZVF_STDCALL Call(void* aUserData, uint32_t aValue1, uint32_t aValue2) {
    auto& self = *static_cast<GroupSeen*>(aUserData);
    std::lock_guard<std::mutex> guard(self.lock);
    self.values.emplace_back(aValue1, aValue2);
    self.changed.notify_all();
  }
  bool WaitFor(size_t aCount) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, kHang, [&] { return values.size() >= aCount; });
  }
};

class ChangeNotifierOverPipe : public testing::Test {
 protected:
  void SetUp() override {
    TZVFMSCommandSocketHandshake::SetLibIdent(TestIdent(u"FMSL"));
    TZVFMSCommandSocketHandshake::SetAppIdent(TestIdent(u"TEST"));
    const std::u16string pipeName = platform::Utf8ToUtf16(testsupport::UniqueName("zvf-cnot"));
    fServer = TThreadEx::Create<TZVFMSCommandRouter>(true, 2u, 0);
    fServer->fOnCanAcceptSocket = [](TZVFMSCommandSocket*, uint32_t& aCode, std::u16string& aMessage,
                                     TZVFMSErrorCode&, bool& aCanAccept) {
      aCode = static_cast<uint32_t>(TZVFMSStatusCode::scReady);
      aMessage = u"Ready";
      aCanAccept = true;
    };
    fService = TZVFMSCommandNode::Create<ScriptedNotifier>(fServer.get());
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
    if (fNode != nullptr) fNode->Release();
    fService = TRef<ScriptedNotifier>();
  }

  std::unique_ptr<TZVFMSCommandRouter> fServer;
  TRef<ScriptedNotifier> fService;
  std::unique_ptr<TNamedPipeServer> fPipeServer;
  std::unique_ptr<TZVFMSCommandRouter> fClient;
  IFontLibChangeNotifier* fNode = nullptr;
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReady = false;  // guarded by fLock
};

TEST_F(ChangeNotifierOverPipe, CreationSubscribesOnceWithAnEmptyRegn) {
  fNode = static_cast<IFontLibChangeNotifier*>(TNode::CreateInstance(fClient.get()));
  const auto received = fService->WaitFor(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(SignatureText(received[0].code), "REGN");
  EXPECT_EQ(received[0].payload, "");
  // The subscription carries the service's pushes to the notifier set later.
  GroupSeen seen;
  fNode->SetGroupChangedNotifier(&seen, &GroupSeen::Call);
  fNode->SetActiveChangedNotifier(nullptr, nullptr);
  fService->Push(received[0].connection, TNode::kGroupCode, RawByteString("\x05\0\0\0\x07\0\0\0", 8));
  ASSERT_TRUE(seen.WaitFor(1));
  EXPECT_EQ(seen.values[0], std::make_pair(5u, 7u));
}

}  // namespace
