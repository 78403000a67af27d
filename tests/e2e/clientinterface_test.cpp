// GetClientInterface's results, the feature registry behind GetInterface,
// and FinalizeLibrary, through the in-process library.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "fontlib/client.h"
#include "fontlib/clientnodes.h"
#include "fontlib/libraryinit.h"
#include "host.h"
#include "namedpipes/namedpipeserver.h"
#include "platform/platform.h"
#include "support/helper_program.h"
#include "zvfmsapi/commands/handshake.h"
#include "zvfmsapi/commands/router.h"
#include "zvfversion.h"

namespace e2e {
namespace {

TEST(GetClientInterface, RejectsBadArgumentsAndLeavesTheClientNil) {
  RecordingHost host;
  TZVFMSAppInfo small = MakeAppInfo(166);
  TZVFMSAppInfo large = MakeAppInfo(168);
  TZVFMSAppInfo good = MakeAppInfo();
  struct Case {
    const char* what;
    TZVFMSAppInfo* info;
    IFontLibClient* host;
  } cases[] = {
      {"nil AppInfo and nil host", nullptr, nullptr},
      {"nil AppInfo", nullptr, &host},
      {"Size 166", &small, &host},
      {"Size 168", &large, &host},
      {"nil host", &good, nullptr},
  };
  for (const Case& c : cases) {
    IZVFMSClient* client = reinterpret_cast<IZVFMSClient*>(0x1);
    EXPECT_EQ(kGetClientBadArgument, fontlib::GetClientInterface(c.info, c.host, &client)) << c.what;
    EXPECT_EQ(nullptr, client) << c.what;
  }
  EXPECT_EQ(nullptr, TFontLibZVFMSClient::Current());
  EXPECT_EQ(0, host.Refs());
}

TEST(GetClientInterface, OneClientPerProcessUntilItIsReleased) {
  RecordingHost first;
  RecordingHost second;
  {
    ClientSession one(first);
    ASSERT_EQ(kGetClientOk, one.Result());
    ASSERT_NE(nullptr, one.get());
    EXPECT_EQ(1, first.Refs());  // the client's reference

    ClientSession two(second);
    EXPECT_EQ(kGetClientExists, two.Result());
    EXPECT_EQ(nullptr, two.get());
    EXPECT_EQ(0, second.Refs());
  }
  EXPECT_EQ(0, first.Refs());
  ClientSession again(second);
  EXPECT_EQ(kGetClientOk, again.Result());
  EXPECT_NE(nullptr, again.get());
}

// The client's handshake identity carries the build's version: a client-role
// handshake with the identity the client set meets a server-role one over a
// pipe, and the server reads the version from the INIT it received.
TEST(LibraryIdentity, TheHandshakeCarriesTheBuildsVersion) {
  RecordingHost host;
  ClientSession client(host);  // sets the process's handshake identity
  ASSERT_EQ(kGetClientOk, client.Result());

  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;                   // guarded by lock
  TZVFMSClientAppIdentInfo received{};     // guarded by lock
  std::unique_ptr<TZVFMSCommandSocket> serverSocket;  // guarded by lock
  const std::u16string name = platform::Utf8ToUtf16(testsupport::UniqueName("zvf-identity"));
  auto server = std::make_unique<TNamedPipeServer>(name, [&](std::unique_ptr<TNamedPipeSocket> aPipe) {
    auto socket = TThreadEx::Create<TZVFMSCommandSocket>(1u, std::move(aPipe));
    auto* handshake = new TZVFMSCommandSocketHandshake(socket.get());  // freed by its socket
    handshake->fOnFinished = [&](TZVFMSCommandSocketHandshake* aHandshake) {
      std::lock_guard<std::mutex> guard(lock);
      finished = true;
      received = aHandshake->ClientIdent();
      changed.notify_all();
    };
    socket->Start();
    std::lock_guard<std::mutex> guard(lock);
    serverSocket = std::move(socket);
  });
  auto pipe = std::make_unique<TNamedPipeClientSocket>();
  ASSERT_TRUE(pipe->Connect(name));
  auto clientSocket = TThreadEx::Create<TZVFMSCommandSocket>(0u, std::move(pipe));
  auto* handshake = new TZVFMSCommandSocketHandshake(clientSocket.get());  // the client's identity
  clientSocket->Start();
  handshake->Start();
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, kHang, [&] { return finished; }));
  }
  clientSocket.reset();
  server.reset();
  std::lock_guard<std::mutex> guard(lock);
  serverSocket.reset();

  const TZVFMSIdentInfo library = received.LibIdent;
  EXPECT_EQ(0, std::memcmp(library.Id, u"FMSL", 8));
  const TVersionRec version = library.Version;
  EXPECT_EQ(ZVF_VERSION_MAJOR, version.Major);
  EXPECT_EQ(ZVF_VERSION_MINOR, version.Minor);
  EXPECT_EQ(ZVF_VERSION_RELEASE, version.Release);
  EXPECT_EQ(ZVF_VERSION_BUILD, version.Build);
  char16_t libraryName[65];
  std::memcpy(libraryName, library.Name, sizeof libraryName);
  EXPECT_EQ(u"Zevrant Font Management Service Library", std::u16string(libraryName));
}

// ---------------------------------------------------------------------------
// The registry, with a node class of the test's own.

// {54455354-4E4F-4445-0000-000000000000}: "TESTNODE"
constexpr TGUID kTestNodeGuid = {0x54455354, 0x4E4F, 0x4445, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr uint32_t kTestNodeSignature = MakeSignature("TEST");
std::atomic<int> gNodesCreated{0};
std::atomic<int> gNodesDestroyed{0};

class TTestNode final : public TZVFMSCommandNode {
 public:
  explicit TTestNode(TZVFMSCommandRouter* aRouter) : TZVFMSCommandNode(u"test", kTestNodeSignature, false, aRouter) {
    ++gNodesCreated;
  }
  ~TTestNode() override { ++gNodesDestroyed; }

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override { UnknownCommand(aCommand); }
};

IInterface* CreateTestNode(TZVFMSCommandRouter* aRouter) {
  return static_cast<IInterface*>(TZVFMSCommandNode::Create<TTestNode>(aRouter).Detach());
}

// The registry exists once the library has initialized (the client did it).
void RegisterTestNodeOnce() {
  static const bool registered = [] {
    ClientNodeList()->RegisterClientNode(&CreateTestNode, kTestNodeGuid);
    return true;
  }();
  (void)registered;
}

TEST(GetInterface, SameGuidTwiceGivesOneNodeOnTheClientsRouter) {
  RecordingHost host;
  gNodesCreated = gNodesDestroyed = 0;
  {
    ClientSession client(host);
    ASSERT_EQ(kGetClientOk, client.Result());
    RegisterTestNodeOnce();
    EXPECT_TRUE(client->HasInterface(kTestNodeGuid));
    EXPECT_EQ(0, gNodesCreated.load());  // registered, not yet made

    IInterface* first = nullptr;
    IInterface* second = nullptr;
    ASSERT_TRUE(client->GetInterface(kTestNodeGuid, &first));
    ASSERT_TRUE(client->GetInterface(kTestNodeGuid, &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(1, gNodesCreated.load());
    EXPECT_TRUE(TFontLibZVFMSClient::Current()->Router()->Nodes().NodeExists(kTestNodeSignature));
    first->Release();
    second->Release();
    EXPECT_EQ(0, gNodesDestroyed.load());  // the registry keeps it while the client lives
  }
  EXPECT_EQ(1, gNodesDestroyed.load());

  // A new client makes a new node on its own router.
  ClientSession client(host);
  IInterface* node = nullptr;
  ASSERT_TRUE(client->GetInterface(kTestNodeGuid, &node));
  EXPECT_EQ(2, gNodesCreated.load());
  node->Release();
}

TEST(GetInterface, UnknownGuidIsFalseAndLeavesTheOutParameter) {
  RecordingHost host;
  ClientSession client(host);
  ASSERT_EQ(kGetClientOk, client.Result());
  IInterface* out = reinterpret_cast<IInterface*>(0x1234);
  const TGUID unknown = {0x554E4B4E, 0x4F57, 0x4E00, {0, 0, 0, 0, 0, 0, 0, 0}};  // "UNKNOWN"
  EXPECT_FALSE(client->HasInterface(unknown));
  EXPECT_FALSE(client->GetInterface(unknown, &out));
  EXPECT_FALSE(client->GetInterface(TGUID{}, &out));
  EXPECT_EQ(reinterpret_cast<IInterface*>(0x1234), out);
}

// FinalizeLibrary ends the library for the process, so it runs in a process
// of its own: the helper finalizes twice and checks that the second call's
// error was recorded and nothing was raised.
TEST(FinalizeLibrary, TwiceRecordsTheSecondCallsErrorAndRaisesNothing) {
  EXPECT_EQ(0, platform::ProcessRun(testsupport::HelperProgramPath("zvf_e2e_finalize"), {}, 60000));
}

// The host guide's shutdown with the client's last reference released in the
// stop method: the client is destroyed on a thread of the library's own while
// the host finalizes. The helper holds that destruction, registry in hand,
// until finalization would have freed the registry; finalization must wait
// for it instead (a use after free ends the helper with a report).
TEST(FinalizeLibrary, WaitsForAClientDestroyedOnTheLibrarysThread) {
  EXPECT_EQ(0, platform::ProcessRun(testsupport::HelperProgramPath("zvf_e2e_destroy_finalize"), {}, 60000));
}

}  // namespace
}  // namespace e2e
