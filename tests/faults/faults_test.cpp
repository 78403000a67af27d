// The client against a stand-in service that plays faults (zvfmsd --fault):
// killed with requests in flight, stopped and started again under a
// connected host, a connection cut in the middle of a large message in
// either direction, a service that answers very slowly beside a host
// callback that blocks. Whatever happens, the host hears OnDisconnected
// exactly once per lost connection, pending requests go without callbacks,
// Disconnect completes, and the library connects again afterwards.
//
// ZVF_FAULT_ROUNDS sets how often the kill is repeated (default: 10, and 3
// on Windows, where each service start goes through the service manager).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/host.h"
#include "e2e/standin.h"
#include "fontlib/client.h"
#include "fontlib/nodes/answerrecorder.h"
#include "fontlib/nodes/groupmanager/groupmanager.h"
#include "fontlib/nodes/librarymanager/librarymanager.h"
#include "fontlibapi/groupmanager.h"
#include "fontlibapi/librarymanager.h"
#include "fontlibapi/summarygenerator.h"
#include "platform/process.h"
#include "threading/synchronisation.h"

namespace e2e {
namespace {

testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new Environment());

using Events = std::vector<std::string>;
using nodetests::Recorder;

int FaultRounds() {
  std::string text;
  if (platform::EnvironmentGet("ZVF_FAULT_ROUNDS", text)) {
    const int rounds = std::atoi(text.c_str());
    if (rounds > 0) return rounds;
  }
#ifdef _WIN32
  return 3;
#else
  return 10;
#endif
}

// Counts the answers that reach the host (any block callback).
struct Answers {
  static void ZVF_STDCALL Note(void* aUserData, uint32_t, const uint8_t*, uint32_t) {
    static_cast<Answers*>(aUserData)->fCount.fetch_add(1);
  }
  int Count() const { return fCount.load(); }
  std::atomic<int> fCount{0};
};

// One feature interface of a client, released when it goes.
template <class TIntf>
class Held {
 public:
  Held(ClientSession& aClient, const TGUID& aGuid) {
    IInterface* intf = nullptr;
    if (aClient->GetInterface(aGuid, &intf)) fIntf = static_cast<TIntf*>(intf);
  }
  ~Held() {
    if (fIntf != nullptr) fIntf->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  explicit operator bool() const { return fIntf != nullptr; }
  TIntf* operator->() const { return fIntf; }
  TIntf* get() const { return fIntf; }

 private:
  TIntf* fIntf = nullptr;
};

testing::AssertionResult ConnectReady(ClientSession& aClient, RecordingHost& aHost, int aTimes = 1) {
  if (aClient.Result() != kGetClientOk) return testing::AssertionFailure() << "GetClientInterface failed";
  if (aClient->Connect() != kConnectOk) return testing::AssertionFailure() << "Connect failed";
  if (!aHost.WaitFor("OnReady", aTimes)) return testing::AssertionFailure() << "not ready";
  return testing::AssertionSuccess();
}

// A list request of aGroups and its answer, with its own id.
testing::AssertionResult ListAnswered(IFontLibGroupManager* aGroups) {
  Recorder answer;
  const uint32_t id = aGroups->RequestList(&Recorder::BlockReady, &answer);
  if (id == 0) return testing::AssertionFailure() << "the request was not sent";
  if (!answer.WaitFor(1)) return testing::AssertionFailure() << "request " << id << " was not answered";
  if (answer.Calls()[0].id != id) return testing::AssertionFailure() << "another id answered";
  return testing::AssertionSuccess();
}

class Faults : public testing::Test {
 protected:
  StandIn& Service() { return StandIn::Instance(); }

  // A new client against a service without faults is served as ever.
  void ExpectServedAgain() {
    ASSERT_TRUE(Service().Start());
    RecordingHost host;
    {
      ClientSession client(host);
      ASSERT_TRUE(ConnectReady(client, host));
      Held<IFontLibGroupManager> groups(client, GUID_GROUPMANAGER);
      ASSERT_TRUE(groups);
      EXPECT_TRUE(ListAnswered(groups.get()));
    }
    EXPECT_EQ((Events{"OnConnected", "OnReady", "stop method"}), host.Events());
  }
};

TEST_F(Faults, ServiceKilledWithRequestsInFlight) {
  constexpr int kKillAt = 5;  // the service ends when the 5th request arrives
  constexpr int kRequests = 40;
  const int rounds = FaultRounds();
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round << " of " << rounds);
    ASSERT_TRUE(Service().Start({"--fault", "kill-after=" + std::to_string(kKillAt)}));
    RecordingHost host;
    Answers answers;
    int answeredWhileConnected = -1;
    {
      ClientSession client(host);
      ASSERT_TRUE(ConnectReady(client, host));
      Held<IFontLibGroupManager> groups(client, GUID_GROUPMANAGER);
      Held<IFontLibLibraryManager> libraries(client, GUID_LIBRARYMANAGER);
      ASSERT_TRUE(groups && libraries);
      // A request made once the library knows the connection is lost is
      // refused with id 0 (nothing filed, no callback); how many of the
      // burst get that far first depends on when the failed write is seen.
      int sent = 0;
      bool refused = false;
      for (int i = 0; i < kRequests; ++i) {
        const uint32_t id = i % 2 == 0 ? groups->RequestList(&Answers::Note, &answers)
                                       : libraries->RequestList(&Answers::Note, &answers);
        if (id == 0) {
          refused = true;
        } else {
          EXPECT_FALSE(refused) << "request " << i << " was sent after an earlier one was refused";
          ++sent;
        }
      }
      // The service ends only when the kKillAt-th request arrives: that many
      // were written to a live service.
      EXPECT_GE(sent, kKillAt);
      ASSERT_TRUE(host.WaitFor("OnDisconnected"));
      ASSERT_TRUE(Service().AwaitEnd());
      // Once the stop method has run, the router has stopped: no callback
      // comes any more. Every request was answered once or is still pending.
      ASSERT_TRUE(client.DisconnectAndWait());
      answeredWhileConnected = answers.Count();
      const size_t pending = static_cast<TFontLibGroupManagerNode*>(groups.get())->PendingCount() +
                             static_cast<TFontLibLibraryManagerNode*>(libraries.get())->PendingCount();
      EXPECT_EQ(static_cast<size_t>(sent), static_cast<size_t>(answeredWhileConnected) + pending);
      EXPECT_LT(answeredWhileConnected, kKillAt);
    }
    // The client is gone with its nodes: the pending requests were freed
    // without a callback.
    EXPECT_EQ(answeredWhileConnected, answers.Count());
    EXPECT_EQ((Events{"OnConnected", "OnReady", "OnDisconnected", "stop method"}), host.Events());
    EXPECT_EQ(0, host.Refs());
  }
  ExpectServedAgain();
}

// The same client connects again after the service it was connected to
// stopped and started again, and its nodes are served on the new connection.
TEST_F(Faults, ServiceRestartsUnderAConnectedHost) {
  constexpr int kRestarts = 3;
  ASSERT_TRUE(Service().Start());
  RecordingHost host;
  {
    ClientSession client(host);
    ASSERT_TRUE(ConnectReady(client, host));
    Held<IFontLibGroupManager> groups(client, GUID_GROUPMANAGER);
    ASSERT_TRUE(groups);
    ASSERT_TRUE(ListAnswered(groups.get()));
    for (int restart = 1; restart <= kRestarts; ++restart) {
      SCOPED_TRACE(testing::Message() << "restart " << restart);
      Service().Stop();
      ASSERT_TRUE(host.WaitFor("OnDisconnected", restart));
      ASSERT_TRUE(Service().Start());
      ASSERT_TRUE(ConnectReady(client, host, restart + 1));
      EXPECT_TRUE(ListAnswered(groups.get()));
    }
  }
  Events expected;
  for (int connection = 0; connection <= kRestarts; ++connection) {
    expected.insert(expected.end(), {"OnConnected", "OnReady"});
    if (connection < kRestarts) expected.push_back("OnDisconnected");
  }
  expected.push_back("stop method");
  EXPECT_EQ(expected, host.Events());
}

// The connection ends in the middle of an 8 MiB message: one the service
// writes while the host is still inside OnReady (so nothing of it is read
// before the service is gone), or one the host writes while the service has
// stopped reading.
TEST_F(Faults, ConnectionCutInTheMiddleOfALargeMessage) {
  for (const std::string fault : {"cut-answer", "cut-request"}) {
    SCOPED_TRACE(fault);
    const bool serviceWrites = fault == "cut-answer";
    RecordingHost host;
    TEventObject serviceEnded("faults.serviceEnded", false, false);
    if (serviceWrites) host.DuringNext("OnReady", [&] { serviceEnded.WaitFor(static_cast<uint32_t>(kHang.count())); });
    ASSERT_TRUE(Service().Start({"--fault", fault}));
    Answers answers;
    {
      ClientSession client(host);
      ASSERT_EQ(kGetClientOk, client.Result());
      ASSERT_EQ(kConnectOk, client->Connect());
      Held<IFontLibGroupManager> groups(client, GUID_GROUPMANAGER);
      ASSERT_TRUE(groups);
      if (!serviceWrites) {
        ASSERT_TRUE(host.WaitFor("OnReady"));
        EXPECT_NE(0u, groups->RequestList(&Answers::Note, &answers));  // the service stops reading here
        EXPECT_NE(0u, groups->RequestList(&Answers::Note, &answers));  // its pipe takes this one whole
        const std::string big(8u << 20, 'x');
        EXPECT_NE(0u, groups->AddGroup(&Answers::Note, &answers, big.data(), static_cast<int32_t>(big.size())));
      }
      ASSERT_TRUE(Service().AwaitEnd());
      serviceEnded.Signal();
      ASSERT_TRUE(host.WaitFor("OnDisconnected"));
      ASSERT_TRUE(client.DisconnectAndWait());
    }
    EXPECT_EQ(0, answers.Count());
    EXPECT_EQ((Events{"OnConnected", "OnReady", "OnDisconnected", "stop method"}), host.Events());
    EXPECT_EQ(0, host.Refs());
  }
  ExpectServedAgain();
}

// A host callback that blocks and a service node that answers very slowly:
// the other nodes are served meanwhile, and Disconnect completes after the
// callback has returned (the slow answer never reaches the host).
TEST_F(Faults, SlowServiceAndBlockingCallbackHoldUpOnlyTheirOwnRequests) {
  // Longer than any test: the answer is released when the service stops.
  ASSERT_TRUE(Service().Start({"--fault", "slow=SGEN:600000"}));
  RecordingHost host;
  Answers slow;
  struct Blocker {
    static void ZVF_STDCALL Callback(void* aUserData, uint32_t, const uint8_t*, uint32_t) {
      auto* self = static_cast<Blocker*>(aUserData);
      self->fEntered.Signal();
      self->fLeave.WaitFor(static_cast<uint32_t>(kHang.count()));  // the host blocks until the test lets it go
      // and then asks for more while the client stops
      self->fLibraries->RequestList(&Answers::Note, &self->fLate);
      self->fLibraries->Release();
      self->fReturned.Signal();
    }
    TEventObject fEntered{"faults.entered", false, false};
    TEventObject fLeave{"faults.leave", false, false};
    TEventObject fReturned{"faults.returned", false, false};
    IFontLibLibraryManager* fLibraries = nullptr;
    Answers fLate;
  } blocker;
  bool returnedBeforeStop = false;  // written in the stop method, read after it was called
  {
    ClientSession client(host);
    ASSERT_TRUE(ConnectReady(client, host));
    Held<IFontLibSummaryGenerator> summaries(client, GUID_SUMMARYGENERATOR);
    Held<IFontLibGroupManager> groups(client, GUID_GROUPMANAGER);
    Held<IFontLibLibraryManager> libraries(client, GUID_LIBRARYMANAGER);
    ASSERT_TRUE(summaries && groups && libraries);
    blocker.fLibraries = libraries.get();
    blocker.fLibraries->AddRef();  // the callback's own, released when it returns
    EXPECT_NE(0u, summaries->RequestSummary(&Answers::Note, 1, &slow, nullptr, 0));
    EXPECT_NE(0u, groups->RequestList(&Blocker::Callback, &blocker));
    ASSERT_TRUE(blocker.fEntered.WaitFor(static_cast<uint32_t>(kHang.count())));
    for (int i = 0; i < 20; ++i) {
      Recorder answer;
      ASSERT_NE(0u, libraries->RequestList(&Recorder::BlockReady, &answer));
      ASSERT_TRUE(answer.WaitFor(1)) << "request " << i << " of another node was held up";
    }
    // Disconnect while the callback blocks and the slow answer is due. The
    // callback is let go once the stop is under way: the router's dispatcher
    // has ended, and the stop now waits for its workers, one of them inside
    // the callback.
    TZVFMSCommandRouter* router = TFontLibZVFMSClient::Current()->Router();
    host.DuringNext("stop method", [&] { returnedBeforeStop = blocker.fReturned.IsSignalled(); });
    ASSERT_TRUE(client.DisconnectAndWait([&] {
      EXPECT_TRUE(router->WaitFor(static_cast<uint32_t>(kHang.count()))) << "the stop did not stop the router";
      blocker.fLeave.Signal();
    }));
  }
  // The client's end waited for the callback.
  EXPECT_TRUE(returnedBeforeStop) << "the stop method was called while a callback still ran";
  EXPECT_TRUE(blocker.fReturned.IsSignalled());
  EXPECT_EQ(0, slow.Count());
  EXPECT_EQ((Events{"OnConnected", "OnReady", "stop method"}), host.Events());
  ExpectServedAgain();
}

}  // namespace
}  // namespace e2e
