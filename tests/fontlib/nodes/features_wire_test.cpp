// The exact bytes each feature node puts on the wire, one table row per
// payload layout, against a scripted service end over the build's real pipe.
// The service end records what arrives for its signature and answers
// nothing; each row makes a fresh client node and calls one operation.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fontlib/nodes/viewgenerator/viewgenerator.h"
#include "namedpipes/namedpipes.h"
#include "namedpipes/namedpipeserver.h"
#include "platform/platform.h"
#include "support/helper_program.h"
#include "utils/readerwriter.h"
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
RawByteString Le32(uint32_t aValue) { return Bytes({int(aValue & 0xFF), int((aValue >> 8) & 0xFF), int((aValue >> 16) & 0xFF), int(aValue >> 24)}); }
RawByteString Utf16(std::u16string_view aText) {
  RawByteString out;
  for (char16_t unit : aText) out += Bytes({unit & 0xFF, unit >> 8});
  return out;
}
RawByteString Zeros(size_t aCount) { return RawByteString(aCount, '\0'); }

// The service's end of one signature: records each command that arrives.
class ScriptedService final : public TZVFMSCommandNode {
 public:
  ScriptedService(TZVFMSCommandRouter* aRouter, uint32_t aSignature)
      : TZVFMSCommandNode(u"scripted service", aSignature, true, aRouter) {}
  struct Received {
    uint32_t code;
    RawByteString payload;
  };
  std::vector<Received> WaitFor(size_t aCount) {
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait_for(lock, kHang, [&] { return fReceived.size() >= aCount; });
    return fReceived;
  }

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override {
    std::lock_guard<std::mutex> guard(fLock);
    fReceived.push_back({aCommand->CommandSig(),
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

struct WireCase {
  const char* name;
  uint32_t signature;
  IInterface* (*create)(TZVFMSCommandRouter*);
  std::function<void(IInterface*)> call;  // one operation (its id is 1)
  uint32_t code;
  RawByteString payload;
};

void PrintTo(const WireCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

template <class TIntf>
std::function<void(IInterface*)> On(std::function<void(TIntf*)> aCall) {
  return [aCall](IInterface* aIntf) { aCall(static_cast<TIntf*>(aIntf)); };
}

using TView = TFontLibViewGeneratorNode;
using IView = IFontLibViewGenerator;

RawByteString NamedPayload(std::u16string_view aName, const RawByteString& aAt263 = {}) {
  RawByteString payload = Le32(1) + Utf16(aName);
  payload += Zeros(263 - payload.size());
  payload += aAt263;
  return payload + Zeros(295 - payload.size());
}

const WireCase kCases[] = {
    {"ViewGroup", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->RequestGroupView(nullptr, nullptr, 7, true); }), TView::kGroupCode,
     NamedPayload(u"%group%", Le32(7) + Bytes({1}))},
    {"ViewList", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->RequestViewList(nullptr, nullptr, 3); }), TView::kListCode,
     NamedPayload(u"%viewlist%", Bytes({3}))},
    {"ViewActive", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->RequestActiveView(nullptr, nullptr); }), TView::kActiveCode, NamedPayload(u"%active%")},
    {"ViewResError", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->RequestResErrorView(nullptr, nullptr); }), TView::kResErrorCode,
     NamedPayload(u"%reserror%")},
    {"ViewRename", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->RenameView(nullptr, nullptr, W(u"A"), W(u"B")); }), TView::kRenameCode,
     NamedPayload(u"A\nB")},
    {"ViewNamedCutAt129", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) {
       const std::u16string name(200, u'n');
       v->RequestNamedView(nullptr, nullptr, W(name.c_str()));
     }),
     TView::kNamedCode, NamedPayload(std::u16string(129, u'n'))},
    {"ViewDeleteNullName", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->DeleteView(nullptr, nullptr, nullptr); }), TView::kDeleteCode, NamedPayload(u"")},
    {"ViewSource", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->RequestViewSource(nullptr, nullptr, W(u"Mine")); }), TView::kSourceCode,
     NamedPayload(u"Mine")},
    {"ViewCompileEmpty", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->CompileView(nullptr, nullptr, W(u"N"), W(u"")); }), TView::kCompileCode,
     Le32(1) + Le32(0) + Zeros(2)},
    {"ViewCompile", TView::kNodeSignature, &TView::CreateInstance,
     On<IView>([](IView* v) { v->CompileView(nullptr, nullptr, W(u"N"), W(u"ab")); }), TView::kCompileCode,
     Le32(1) + Le32(2) + Utf16(u"ab") + Zeros(2)},
};

class FeaturesOverPipe : public testing::TestWithParam<WireCase> {
 protected:
  void SetUp() override {
    TZVFMSCommandSocketHandshake::SetLibIdent(TestIdent(u"FMSL"));
    TZVFMSCommandSocketHandshake::SetAppIdent(TestIdent(u"TEST"));
    const std::u16string pipeName = platform::Utf8ToUtf16(testsupport::UniqueName("zvf-features"));
    fServer = TThreadEx::Create<TZVFMSCommandRouter>(true, 2u, 0);
    fServer->fOnCanAcceptSocket = [](TZVFMSCommandSocket*, uint32_t& aCode, std::u16string& aMessage,
                                     TZVFMSErrorCode&, bool& aCanAccept) {
      aCode = static_cast<uint32_t>(TZVFMSStatusCode::scReady);
      aMessage = u"Ready";
      aCanAccept = true;
    };
    fService = TZVFMSCommandNode::Create<ScriptedService>(fServer.get(), GetParam().signature);
    fPipeServer = std::make_unique<TNamedPipeServer>(pipeName, [this](std::unique_ptr<TNamedPipeSocket> aPipe) {
      fServer->AddSocket(new TZVFMSCommandSocket(1, std::move(aPipe)));
    });
    fClient = TThreadEx::Create<TZVFMSCommandRouter>(false, 2u, 0);
    fClient->fOnRouterStatus = [this](TZVFMSStatusCode, TZVFMSErrorCode, const std::u16string&) {
      std::lock_guard<std::mutex> guard(fLock);
      fReady = true;
      fChanged.notify_all();
    };
    fNode = GetParam().create(fClient.get());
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
    fService = TRef<ScriptedService>();
  }

  std::unique_ptr<TZVFMSCommandRouter> fServer;
  TRef<ScriptedService> fService;
  std::unique_ptr<TNamedPipeServer> fPipeServer;
  std::unique_ptr<TZVFMSCommandRouter> fClient;
  IInterface* fNode = nullptr;
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReady = false;  // guarded by fLock
};

TEST_P(FeaturesOverPipe, SendsTheExactPayload) {
  GetParam().call(fNode);
  const auto received = fService->WaitFor(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(SignatureText(received[0].code), SignatureText(GetParam().code));
  EXPECT_EQ(received[0].payload, GetParam().payload);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FeaturesOverPipe, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WireCase>& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
