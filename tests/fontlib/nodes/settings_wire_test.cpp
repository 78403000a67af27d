// The settings node against a scripted service end over the build's real
// pipe: the exact "SSET" bytes a batch sends, and nothing for an empty flush.
// The service end takes commands in the order they were sent, so a "GSET"
// answer proves that everything sent before it has been seen.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fontlib/nodes/settings/settings.h"
#include "namedpipes/namedpipes.h"
#include "namedpipes/namedpipeserver.h"
#include "platform/platform.h"
#include "support/helper_program.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/handshake.h"

namespace {

constexpr std::chrono::milliseconds kHang{20000};

const WideChar* W(const char16_t* aText) { return reinterpret_cast<const WideChar*>(aText); }

RawByteString Bytes(std::initializer_list<int> aBytes) {
  RawByteString out;
  for (int b : aBytes) out += static_cast<char>(b);
  return out;
}

// The service's "SETT", taking commands in the order they were sent: records
// each (code and payload) and answers "GSET" with an empty content.
class ScriptedService final : public TZVFMSCommandNode {
 public:
  explicit ScriptedService(TZVFMSCommandRouter* aRouter)
      : TZVFMSCommandNode(u"service settings", TFontLibSettingsNode::kNodeSignature, true, aRouter) {}
  struct Received {
    uint32_t code;
    RawByteString payload;
  };
  // Waits (bounded) until aCount commands arrived; returns what arrived.
  std::vector<Received> WaitFor(size_t aCount) {
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait_for(lock, kHang, [&] { return fReceived.size() >= aCount; });
    return fReceived;
  }

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override {
    {
      std::lock_guard<std::mutex> guard(fLock);
      fReceived.push_back({aCommand->CommandSig(),
                           RawByteString(reinterpret_cast<const char*>(aCommand->Data()), aCommand->DataSize())});
    }
    fChanged.notify_all();
    if (aCommand->CommandSig() != TFontLibSettingsNode::kLoadCode) return;
    const RawByteString empty = Bytes({0x62, 0x00, 0x7C});
    auto answer = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::CreateCopyBuffer(empty.data(), 3));
    Reply(TFontLibSettingsNode::kLoadCode, aCommand, answer.get());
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

class SettingsOverPipe : public testing::Test {
 protected:
  void SetUp() override {
    TZVFMSCommandSocketHandshake::SetLibIdent(TestIdent(u"FMSL"));
    TZVFMSCommandSocketHandshake::SetAppIdent(TestIdent(u"TEST"));
    const std::u16string pipeName = platform::Utf8ToUtf16(testsupport::UniqueName("zvf-settings"));
    fServer = TThreadEx::Create<TZVFMSCommandRouter>(true, 2u, 0);
    fServer->fOnCanAcceptSocket = [](TZVFMSCommandSocket*, uint32_t& aCode, std::u16string& aMessage,
                                     TZVFMSErrorCode&, bool& aCanAccept) {
      aCode = static_cast<uint32_t>(TZVFMSStatusCode::scReady);
      aMessage = u"Ready";
      aCanAccept = true;
    };
    fService = TZVFMSCommandNode::Create<ScriptedService>(fServer.get());
    fPipeServer = std::make_unique<TNamedPipeServer>(pipeName, [this](std::unique_ptr<TNamedPipeSocket> aPipe) {
      fServer->AddSocket(new TZVFMSCommandSocket(1, std::move(aPipe)));
    });

    fClient = TThreadEx::Create<TZVFMSCommandRouter>(false, 2u, 0);
    fClient->fOnRouterStatus = [this](TZVFMSStatusCode, TZVFMSErrorCode, const std::u16string&) {
      std::lock_guard<std::mutex> guard(fLock);
      fReady = true;
      fChanged.notify_all();
    };
    fSettings = static_cast<IFontLibSettings*>(TFontLibSettingsNode::CreateInstance(fClient.get()));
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
    if (fSettings != nullptr) fSettings->Release();
    fService = TRef<ScriptedService>();
  }

  std::unique_ptr<TZVFMSCommandRouter> fServer;
  TRef<ScriptedService> fService;
  std::unique_ptr<TNamedPipeServer> fPipeServer;
  std::unique_ptr<TZVFMSCommandRouter> fClient;
  IFontLibSettings* fSettings = nullptr;
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReady = false;  // guarded by fLock
};

TEST_F(SettingsOverPipe, BatchSendsOneDeltaWithTheExactBytes) {
  fSettings->BeginUpdate();
  fSettings->WriteBool(W(u"View"), W(u"Grid"), true);
  fSettings->WriteBool(W(u"View"), W(u"Grid"), true);
  fSettings->EndUpdate();
  fSettings->Load();
  const auto received = fService->WaitFor(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].code, TFontLibSettingsNode::kChangeCode);
  EXPECT_EQ(received[0].payload,
            Bytes({0x62, 0x01, 0x7C, 0x55, 0x08, 0, 0, 0, 'V', 0, 'i', 0, 'e', 0, 'w', 0, 0x7C,  //
                   0x69, 0x01, 0, 0, 0, 0x7C,                                                  //
                   0x55, 0x08, 0, 0, 0, 'G', 0, 'r', 0, 'i', 0, 'd', 0, 0x7C,                  //
                   0x55, 0x04, 0, 0, 0, '-', 0, '1', 0, 0x7C, 0x62, 0x00, 0x7C}));
  EXPECT_EQ(received[1].code, TFontLibSettingsNode::kLoadCode);
  EXPECT_EQ(received[1].payload, "");
}

TEST_F(SettingsOverPipe, NothingChangedSendsNothing) {
  fSettings->Flush();
  fSettings->BeginUpdate();
  fSettings->EndUpdate();
  fSettings->Load();
  const auto received = fService->WaitFor(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].code, TFontLibSettingsNode::kLoadCode);
}

}  // namespace
