// The router in both roles over the build's real pipe: a server-role router
// behind a pipe server and client-role routers in the same process, each
// with a node that records what it is delivered.
#include "zvfmsapi/commands/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "namedpipes/namedpipes.h"
#include "namedpipes/namedpipeserver.h"
#include "platform/platform.h"
#include "threading/threadlist.h"
#include "support/held_window.h"
#include "support/helper_program.h"
#include "support/scripted_service.h"
#include "zvfmsapi/commands/handshake.h"
#include "zvfmsapi/commands/handshakepayloads.h"

namespace {

constexpr std::chrono::milliseconds kHang{20000};
constexpr uint32_t kServerNode = MakeSignature("SRVR");
constexpr uint32_t kClientNode = MakeSignature("CLNT");

// The header fields of one delivered command.
struct Delivered {
  uint32_t code, sourceCID, destCID, sourceNID, destNID, sourcePID, destPID;
  uint32_t thread;  // the thread that handled it
};

// Waits on one condition variable for state guarded by one mutex.
class Waitable {
 public:
  template <class Predicate>
  bool WaitUntil(Predicate aDone) {
    return WaitUntilFor(kHang, aDone);
  }
  template <class Predicate>
  bool WaitUntilFor(std::chrono::milliseconds aBound, Predicate aDone) {
    std::unique_lock<std::mutex> guard(fLock);
    return fChanged.wait_for(guard, aBound, aDone);
  }
  template <class Change>
  void Update(Change aChange) {
    {
      std::lock_guard<std::mutex> guard(fLock);
      aChange();
    }
    fChanged.notify_all();
  }
  template <class Reader>
  auto Read(Reader aRead) {
    std::lock_guard<std::mutex> guard(fLock);
    return aRead();
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
};

// Records every command it is delivered; optionally answers.
class RecordingNode final : public TZVFMSCommandNode {
 public:
  RecordingNode(uint32_t aSignature, TZVFMSCommandRouter* aRouter,
                TZVFMSDelivery aDelivery = TZVFMSDelivery::dPoolWorker, bool aOrdered = false)
      : TZVFMSCommandNode(u"recording", aSignature, aOrdered, aRouter, aDelivery) {}

  std::function<void(RecordingNode&, TZVFMSCommand*)> onCommand;  // set before any delivery

  bool WaitForCount(size_t aCount) {
    return fState.WaitUntil([&] { return fDelivered.size() >= aCount; });
  }
  std::vector<Delivered> DeliveredCopy() {
    return fState.Read([&] { return fDelivered; });
  }
  // The codes delivered so far, sorted (deliveries are not in arrival order).
  std::vector<uint32_t> SortedCodes() {
    std::vector<uint32_t> codes;
    for (const Delivered& d : DeliveredCopy()) codes.push_back(d.code);
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  // Waits until the router told the node that connection aSocketId ended.
  bool WaitForRemove(uint32_t aSocketId) {
    return fState.WaitUntil([&] { return HasRemoveLocked(aSocketId); });
  }
  bool Removed(uint32_t aSocketId) {
    return fState.Read([&] { return HasRemoveLocked(aSocketId); });
  }

 protected:
  void HandleSocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType) override {
    const uint32_t id = aSocket->SocketID();
    if (aEventType == TZVFMSSocketEventType::setRemove) fState.Update([&] { fRemoved.push_back(id); });
  }
  void HandleCommand(TZVFMSCommand* aCommand) override {
    // Noted before onCommand runs: an answer it sends may reach the asking
    // end (and the test go on) before this call returns.
    const Delivered seen{aCommand->CommandSig(), aCommand->SourceCID(), aCommand->DestCID(), aCommand->SourceNID(),
                         aCommand->DestNID(),    aCommand->SourcePID(), aCommand->DestPID(),
                         platform::CurrentThreadId()};
    fState.Update([&] { fDelivered.push_back(seen); });
    if (onCommand) onCommand(*this, aCommand);
  }

 private:
  bool HasRemoveLocked(uint32_t aSocketId) {
    return std::find(fRemoved.begin(), fRemoved.end(), aSocketId) != fRemoved.end();
  }

  Waitable fState;
  std::vector<Delivered> fDelivered;  // guarded by fState
  std::vector<uint32_t> fRemoved;     // guarded by fState; ids of ended connections
};

// A bare command socket's handler: records the codes it reads and its end.
class RecordingHandler final : public TZVFMSSocketEventHandler {
 public:
  RecordingHandler() { fRefCounted = true; }
  bool ISocketReadComplete(TZVFMSCommandSocket*, TZVFMSCommand* aCommand, bool& aHandled) override {
    const uint32_t code = aCommand->CommandSig();
    fState.Update([&] { fCodes.push_back(code); });
    aHandled = true;
    return true;
  }
  bool ISocketWriteComplete(TZVFMSCommandSocket*, TZVFMSCommand*, bool& aHandled) override {
    aHandled = true;
    return true;
  }
  void ISocketDisconnected(TZVFMSCommandSocket*) override {
    fState.Update([&] { fEnded = true; });
  }
  bool WaitForEnd() {
    return fState.WaitUntil([&] { return fEnded; });
  }
  std::vector<uint32_t> Codes() {
    return fState.Read([&] { return fCodes; });
  }

 private:
  Waitable fState;
  std::vector<uint32_t> fCodes;  // guarded by fState
  bool fEnded = false;           // guarded by fState
};

using testsupport::TestIdent;

TZVFMSCommand* NewCommand(uint32_t aDestCID, uint32_t aDestNID, uint32_t aSize = 4) {
  TZVFMSCommand* command = TZVFMSCommand::Create(aSize);
  std::memset(command->Data(), 0, aSize);
  command->SetDestCID(aDestCID);
  command->SetDestNID(aDestNID);
  return command;
}

// Runs on a pool worker and signals an event.
struct TSignalJob : TPoolJob {
  explicit TSignalJob(TEventObject& aRan) : fRan(aRan) {}
  void Execute(uint32_t) override { fRan.Signal(); }
  TEventObject& fRan;
};

// Returns once every delivery aRouter had queued has run: a job queued last
// (InsertJob) runs after all of them, and with one worker not beside any.
bool Settle(TZVFMSCommandRouter& aRouter) {
  EXPECT_EQ(1u, aRouter.PoolSize()) << "settling needs a single worker";
  TEventObject ran("Test.settled", false, false);
  aRouter.InsertJob(new TSignalJob(ran));
  return ran.WaitFor(static_cast<uint32_t>(kHang.count()));
}

// A client-role router with its node and its one connection (id 0).
struct Client {
  std::unique_ptr<TZVFMSCommandRouter> router;
  TRef<RecordingNode> node;
  Waitable state;
  std::vector<uint32_t> statuses;  // guarded by state
};

class RouterOverPipe : public testing::Test {
 protected:
  void SetUp() override {
    TZVFMSCommandSocketHandshake::SetLibIdent(TestIdent(u"FMSL"));
    TZVFMSCommandSocketHandshake::SetAppIdent(TestIdent(u"TEST"));
    fAccepted.Update([&] {
      fNextId = 1;
      fForcedId = 0;
    });
    fPipeName = platform::Utf8ToUtf16(testsupport::UniqueName("zvf-router"));
    fServer = TThreadEx::Create<TZVFMSCommandRouter>(true, 2u, 0);
    fServer->fOnCanAcceptSocket = [](TZVFMSCommandSocket*, uint32_t& aCode, std::u16string& aMessage,
                                     TZVFMSErrorCode&, bool& aCanAccept) {
      aCode = static_cast<uint32_t>(TZVFMSStatusCode::scReady);
      aMessage = u"Ready";
      aCanAccept = true;
    };
    fServerNode = TZVFMSCommandNode::Create<RecordingNode>(kServerNode, fServer.get());
    fPipeServer = std::make_unique<TNamedPipeServer>(fPipeName, [this](std::unique_ptr<TNamedPipeSocket> aPipe) {
      const uint32_t id = fAccepted.Read([&] { return fForcedId != 0 ? fForcedId : fNextId; });
      fServer->AddSocket(new TZVFMSCommandSocket(id, std::move(aPipe)));
      fAccepted.Update([&] { ++fNextId; });
    });
  }

  void TearDown() override {
    for (auto& client : fClients) client->router.reset();
    fPipeServer.reset();
    fServer.reset();
  }

  // A client router connected and told ready by the server.
  Client& AddClient(uint32_t aWorkers = 2) {
    auto client = std::make_unique<Client>();
    Client& added = *client;
    fClients.push_back(std::move(client));
    added.router = TThreadEx::Create<TZVFMSCommandRouter>(false, aWorkers, 0);
    added.router->fOnRouterStatus = [&added](TZVFMSStatusCode aStatus, TZVFMSErrorCode, const std::u16string&) {
      added.state.Update([&] { added.statuses.push_back(static_cast<uint32_t>(aStatus)); });
    };
    added.node = TZVFMSCommandNode::Create<RecordingNode>(kClientNode, added.router.get());
    auto pipe = std::make_unique<TNamedPipeClientSocket>();
    EXPECT_TRUE(pipe->Connect(fPipeName));
    added.router->AddSocket(new TZVFMSCommandSocket(0, std::move(pipe)));
    EXPECT_TRUE(added.state.WaitUntil([&] { return !added.statuses.empty(); }));
    return added;
  }

  // Waits until the pipe server has handed out aCount connections.
  bool WaitForAccepted(uint32_t aCount) {
    return fAccepted.WaitUntil([&] { return fNextId > aCount; });
  }

  std::u16string fPipeName;
  std::unique_ptr<TZVFMSCommandRouter> fServer;
  TRef<RecordingNode> fServerNode;
  std::unique_ptr<TNamedPipeServer> fPipeServer;
  Waitable fAccepted;
  uint32_t fNextId = 1;  // guarded by fAccepted; the server's next connection id
  uint32_t fForcedId = 0;  // guarded by fAccepted; when set, the id of every connection from then on
  std::vector<std::unique_ptr<Client>> fClients;
};

TEST(TZVFMSCommandRouter, DuplicateSignatureIsRefusedAndTheFirstNodeStays) {
  auto router = TThreadEx::Create<TZVFMSCommandRouter>(false, 1u, 0);
  TRef<RecordingNode> first = TZVFMSCommandNode::Create<RecordingNode>(kClientNode, router.get());
  try {
    TRef<RecordingNode> second = TZVFMSCommandNode::Create<RecordingNode>(kClientNode, router.get());
    ADD_FAILURE() << "a second node with the same signature was registered";
  } catch (const EZVFMSRouterException& e) {
    EXPECT_STREQ("A node with this same signature already exists!", e.what());
  }
  EXPECT_EQ(1, router->Nodes().Count());
  EXPECT_EQ(first.get(), router->Nodes().NodeBySig(kClientNode));
  EXPECT_EQ(router.get(), first->Router());
}

// A router that tells which thread started and stopped its pool's phases.
class TWatchedRouter : public TZVFMSCommandRouter {
 public:
  TWatchedRouter() : TZVFMSCommandRouter(false, 1u, 0) {}
  ~TWatchedRouter() override { TerminateAndDiscard(); }
  std::atomic<uint32_t> fStartThread{0};
  TEventObject fStarted{"Test.fStarted", false, true};  // auto reset: two starts
  TEventObject fStopped{"Test.fStopped", false, true};

 protected:
  void PoolStarted() override {
    fStartThread = platform::CurrentThreadId();
    TZVFMSCommandRouter::PoolStarted();
    fStarted.Signal();
  }
  void PoolStopped() override {
    TZVFMSCommandRouter::PoolStopped();
    fStopped.Signal();
  }
};

// The router's dispatcher and workers carry the router's class name in the
// thread registry (and so in error reports), not the pool base's.
TEST(TZVFMSCommandRouter, ItsThreadsAreNamedAfterItsClass) {
  auto router = TThreadEx::Create<TWatchedRouter>();
  // A job's run shows the worker registered. The router's own thread may
  // not have run yet (a phase starts on the submitting thread): a start that
  // serves the dead-socket flag runs there, after it registered.
  TEventObject ran("Test.ran", false, false);
  router->AddJob(new TSignalJob(ran));
  ASSERT_TRUE(router->fStarted.WaitFor(30000));
  ASSERT_TRUE(ran.WaitFor(30000));
  ASSERT_TRUE(router->fStopped.WaitFor(30000));
  router->FlagDeadSocket();
  ASSERT_TRUE(router->fStarted.WaitFor(30000));
  ASSERT_EQ(router->ThreadId(), router->fStartThread.load());
  // The newest record of each thread id is this router's (ids come back).
  std::u16string dispatcher, worker;
  for (const auto& record : threading::TThreadList::Instance().Snapshot()) {
    if (record.ThreadId == router->ThreadId()) dispatcher = record.ThreadName;
    if (record.ThreadId == router->Worker(0).ThreadId()) worker = record.ThreadName;
  }
  EXPECT_EQ(u"TZVFMSCommandRouter", dispatcher);
  EXPECT_EQ(u"TZVFMSCommandRouter:TPoolWorker(0)", worker);
}

// The dead-socket cleanup frees ended connections, which waits for their
// threads: the start that serves the flag runs on the router's own thread,
// not on the thread that raised it (a socket thread, whose I/O would stall).
// A start with no flag up is made by the submitting thread itself.
TEST(TZVFMSCommandRouter, OnlyTheDeadSocketCleanupRunsOnTheRoutersOwnThread) {
  auto router = TThreadEx::Create<TWatchedRouter>();
  TEventObject ran("Test.ran", false, false);
  router->AddJob(new TSignalJob(ran));
  ASSERT_TRUE(router->fStarted.WaitFor(30000));
  EXPECT_EQ(platform::CurrentThreadId(), router->fStartThread.load());
  ASSERT_TRUE(ran.WaitFor(30000));
  // The phase ends, so that the flag's job starts a new one.
  ASSERT_TRUE(router->fStopped.WaitFor(30000));
  router->FlagDeadSocket();
  ASSERT_TRUE(router->fStarted.WaitFor(30000));
  EXPECT_EQ(router->ThreadId(), router->fStartThread.load());
}

// A router command the router does not know (node 0, not "STAT") is dropped:
// no node gets it, the status handler does not see it, the connection goes on.
TEST_F(RouterOverPipe, UnknownRouterCommandIsDropped) {
  Client& client = AddClient();
  ASSERT_EQ((std::vector<uint32_t>{3}), client.state.Read([&] { return client.statuses; }));

  TManagedRef<TZVFMSCommand> unknown = TManagedRef<TZVFMSCommand>::Adopt(NewCommand(1, 0));
  fServerNode->SendEx(MakeSignature("WHAT"), unknown.get());
  TManagedRef<TZVFMSCommand> ping = TManagedRef<TZVFMSCommand>::Adopt(NewCommand(1, kClientNode));
  fServerNode->SendEx(MakeSignature("PING"), ping.get());

  ASSERT_TRUE(client.node->WaitForCount(1));
  const std::vector<Delivered> delivered = client.node->DeliveredCopy();
  ASSERT_EQ(1u, delivered.size());
  EXPECT_EQ(MakeSignature("PING"), delivered[0].code);
  EXPECT_EQ((std::vector<uint32_t>{3}), client.state.Read([&] { return client.statuses; }));
}

// A reply goes back to where the request came from: its connection, its
// node, and the request's packet id.
TEST_F(RouterOverPipe, ReplyIsAddressedToTheRequest) {
  fServerNode->onCommand = [](RecordingNode& aNode, TZVFMSCommand* aRequest) {
    TManagedRef<TZVFMSCommand> answer = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(0));
    aNode.Reply(MakeSignature("ANSW"), aRequest, answer.get());
  };
  AddClient();  // connection 1: not the one that asks
  Client& client = AddClient();  // connection 2

  TManagedRef<TZVFMSCommand> request = TManagedRef<TZVFMSCommand>::Adopt(NewCommand(0, kServerNode));
  client.node->SendEx(MakeSignature("ASK "), request.get());
  TManagedRef<TZVFMSCommand> second = TManagedRef<TZVFMSCommand>::Adopt(NewCommand(0, kServerNode));
  const uint32_t secondId = client.node->SendEx(MakeSignature("ASK "), second.get());
  EXPECT_EQ(2u, secondId);

  ASSERT_TRUE(client.node->WaitForCount(2));
  const std::vector<Delivered> requests = fServerNode->DeliveredCopy();
  ASSERT_EQ(2u, requests.size());
  for (const Delivered& r : requests) {
    EXPECT_EQ(2u, r.sourceCID);  // stamped by the receiving connection
    EXPECT_EQ(kClientNode, r.sourceNID);
  }
  for (const Delivered& answer : client.node->DeliveredCopy()) {
    EXPECT_EQ(MakeSignature("ANSW"), answer.code);
    EXPECT_EQ(2u, answer.destCID);
    EXPECT_EQ(kClientNode, answer.destNID);
    EXPECT_EQ(kServerNode, answer.sourceNID);
    EXPECT_TRUE(answer.destPID == 1u || answer.destPID == 2u) << answer.destPID;
  }
  const std::vector<Delivered> answers = client.node->DeliveredCopy();
  EXPECT_NE(answers[0].destPID, answers[1].destPID);
  EXPECT_TRUE(fClients[0]->node->DeliveredCopy().empty());
}

// A broadcast reaches every admitted connection and none still in the
// handshake: the one in the handshake reads nothing before the answer to its
// own (broken) INIT.
TEST_F(RouterOverPipe, BroadcastReachesActiveConnectionsOnly) {
  Client& one = AddClient();
  Client& two = AddClient();
  auto handler = TRef<RecordingHandler>(new RecordingHandler());
  auto pipe = std::make_unique<TNamedPipeClientSocket>();
  ASSERT_TRUE(pipe->Connect(fPipeName));
  auto raw = std::make_unique<TZVFMSCommandSocket>(0, std::move(pipe));
  raw->AddHandler(handler.get());
  raw->Start();
  ASSERT_TRUE(WaitForAccepted(3));  // the server holds it in the handshake now

  TManagedRef<TZVFMSCommand> news = TManagedRef<TZVFMSCommand>::Adopt(NewCommand(kZVFMSBroadcastCID, kClientNode));
  fServerNode->SendEx(MakeSignature("NEWS"), news.get());
  ASSERT_TRUE(one.node->WaitForCount(1));
  ASSERT_TRUE(two.node->WaitForCount(1));

  TZVFMSClientAppIdentInfo init = TZVFMSCommandSocketHandshake::IdentPacket();
  init.Magic = MakeSignature("BADM");
  TManagedRef<TZVFMSCommand> command =
      TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::CreateCopyBuffer(&init, sizeof init));
  raw->SendCommandEx(kCmdInit, command.get());
  ASSERT_TRUE(handler->WaitForEnd());
  EXPECT_EQ((std::vector<uint32_t>{kCmdHsfl}), handler->Codes());
  raw.reset();

  EXPECT_EQ(1u, one.node->DeliveredCopy().size());
  EXPECT_EQ(MakeSignature("NEWS"), one.node->DeliveredCopy()[0].code);
  EXPECT_EQ(1u, two.node->DeliveredCopy().size());
}

// Where the router must drop a command and carry on, and where the
// connection ends instead. The server sends the command under test and then
// a PING: the PING arriving proves the connection carried on past the
// command, and settling the receiving router afterwards proves no delivery of
// the command is still on its way.
//   live       the one connection that stays throughout (server id 1)
//   ended      a connection (server id 7) whose client went; the server's
//              pool is held busy, so it stays listed, ended, under its id
//   replaced   a new connection under id 7, listed after the ended one
// A node's delivery kind decides where its commands are handled: a node
// delivered on the connection's thread handles them there (never on a pool
// worker), in the order read, ordered or not; it can answer from there, and a
// command whose handling raises is traced while the connection goes on. A
// pool node's commands run on the router's workers.
TEST_F(RouterOverPipe, DeliveryKindDecidesTheHandlingThread) {
  const struct {
    const char* name;
    TZVFMSDelivery delivery;
    bool ordered;
  } cases[] = {
      {"pool worker", TZVFMSDelivery::dPoolWorker, false},
      {"connection thread", TZVFMSDelivery::dConnectionThread, false},
      {"connection thread, ordered", TZVFMSDelivery::dConnectionThread, true},
  };
  constexpr uint32_t kRequests = 40;
  uint32_t signature = MakeSignature("DLV0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new signature per row: the last row's node may still be held by a
    // finished delivery for a moment.
    ++signature;
    auto node = TZVFMSCommandNode::Create<RecordingNode>(signature, fServer.get(), c.delivery, c.ordered);
    node->onCommand = [](RecordingNode& aNode, TZVFMSCommand* aRequest) {
      if (aRequest->SourcePID() == 1) throw std::runtime_error("the first request is refused");
      TManagedRef<TZVFMSCommand> answer = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(0));
      aNode.Reply(MakeSignature("ANSW"), aRequest, answer.get());
    };
    Client& client = AddClient();
    for (uint32_t i = 0; i < kRequests; ++i) {
      TManagedRef<TZVFMSCommand> request = TManagedRef<TZVFMSCommand>::Adopt(NewCommand(0, signature));
      ASSERT_EQ(i + 1, client.node->SendEx(MakeSignature("ASK "), request.get()));
    }
    ASSERT_TRUE(client.node->WaitForCount(kRequests - 1));
    ASSERT_TRUE(node->WaitForCount(kRequests));
    EXPECT_FALSE(client.node->Removed(0));

    std::vector<uint32_t> workers;
    for (uint32_t w = 0; w < fServer->PoolSize(); ++w) workers.push_back(fServer->Worker(w).ThreadId());
    const std::vector<Delivered> handled = node->DeliveredCopy();
    std::vector<uint32_t> order;
    for (const Delivered& d : handled) {
      const bool onWorker = std::find(workers.begin(), workers.end(), d.thread) != workers.end();
      EXPECT_EQ(c.delivery == TZVFMSDelivery::dPoolWorker, onWorker);
      order.push_back(d.sourcePID);
    }
    if (c.delivery == TZVFMSDelivery::dConnectionThread) {
      std::vector<uint32_t> read(kRequests);
      for (uint32_t i = 0; i < kRequests; ++i) read[i] = i + 1;
      EXPECT_EQ(read, order);
      // One connection, one thread.
      for (const Delivered& d : handled) EXPECT_EQ(handled.front().thread, d.thread);
    }
  }
}

TEST_F(RouterOverPipe, CommandsThatCannotBeDeliveredAreDroppedOrEndTheConnection) {
  enum class Target { kLive, kMissingId, kEnded, kReplaced };
  const uint32_t kTest = MakeSignature("TEST");
  const uint32_t kPing = MakeSignature("PING");
  const struct {
    const char* name;
    Target target;
    uint32_t destNID;
    bool liveEnds;                          // the live connection ends on the command
    std::vector<uint32_t> liveGets;         // sorted codes the live client's node is delivered
    std::vector<uint32_t> replacementGets;  // sorted codes the replacing client's node is delivered
  } cases[] = {
      {"node not registered", Target::kLive, MakeSignature("NONE"), false, {kPing}, {}},
      {"node 0xFFFFFFFF from the wire", Target::kLive, 0xFFFFFFFF, true, {}, {}},
      {"connection id missing", Target::kMissingId, kClientNode, false, {kPing}, {}},
      {"connection listed but ended", Target::kEnded, kClientNode, false, {kPing}, {}},
      {"active connection wins over an ended one with its id", Target::kReplaced, kClientNode, false, {},
       {kTest, kPing}},
  };
  constexpr uint32_t kLiveId = 1, kReusedId = 7, kMissingId = 99;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row that fails stops there; the next row runs all the same.
    [&] {
      TearDown();
      SetUp();
      std::vector<uint32_t> liveGets = c.liveGets, replacementGets = c.replacementGets;
      std::sort(liveGets.begin(), liveGets.end());
      std::sort(replacementGets.begin(), replacementGets.end());
      Client& live = AddClient(1);
      Client* replacement = nullptr;
      // Holds the server's pool busy (one delivery blocks) while a connection
      // ends: the end's cleanup waits for the pool's next busy phase. The
      // blocked delivery shares the window; the iteration's end lets it go.
      testsupport::THeldWindow window;
      if (c.target == Target::kEnded || c.target == Target::kReplaced) {
        fServerNode->onCommand = [side = window.Side()](RecordingNode&, TZVFMSCommand*) {
          side.Enter(static_cast<uint32_t>(kHang.count()));
        };
        fAccepted.Update([&] { fForcedId = kReusedId; });
        Client& gone = AddClient(1);
        TManagedRef<TZVFMSCommand> hold = TManagedRef<TZVFMSCommand>::Adopt(NewCommand(0, kServerNode));
        gone.node->SendEx(MakeSignature("HOLD"), hold.get());
        ASSERT_TRUE(window.WaitEntered(static_cast<uint32_t>(kHang.count())));
        gone.router.reset();
        ASSERT_TRUE(fServerNode->WaitForRemove(kReusedId));
        if (c.target == Target::kReplaced) replacement = &AddClient(1);
        // The ended connection is still listed, first, under its id.
        std::lock_guard<TThreadList<TZVFMSCommandSocket*>> guard(fServer->ActiveSockets());
        std::vector<TZVFMSCommandSocketStatus> listed;
        for (int32_t i = 0; i < fServer->ActiveSockets().Count(); ++i) {
          TZVFMSCommandSocket* socket = fServer->ActiveSockets().GetItem(i);
          if (socket->SocketID() == kReusedId) listed.push_back(socket->Status());
        }
        ASSERT_EQ(replacement != nullptr ? 2u : 1u, listed.size());
        EXPECT_NE(TZVFMSCommandSocketStatus::cssActive, listed[0]);
      }
      const uint32_t destCID =
          c.target == Target::kLive ? kLiveId : c.target == Target::kMissingId ? kMissingId : kReusedId;
      TManagedRef<TZVFMSCommand> test = TManagedRef<TZVFMSCommand>::Adopt(NewCommand(destCID, c.destNID));
      fServerNode->SendEx(kTest, test.get());
      Client& fenced = replacement != nullptr ? *replacement : live;
      TManagedRef<TZVFMSCommand> ping =
          TManagedRef<TZVFMSCommand>::Adopt(NewCommand(replacement != nullptr ? kReusedId : kLiveId, kClientNode));
      fServerNode->SendEx(kPing, ping.get());

      if (c.liveEnds) {
        ASSERT_TRUE(live.node->WaitForRemove(0));
      } else {
        ASSERT_TRUE(fenced.node->WaitForCount(replacement != nullptr ? replacementGets.size() : liveGets.size()));
      }
      ASSERT_TRUE(Settle(*live.router));
      if (replacement != nullptr) {
        ASSERT_TRUE(Settle(*replacement->router));
      }
      EXPECT_EQ(liveGets, live.node->SortedCodes());
      EXPECT_EQ(c.liveEnds, live.node->Removed(0));
      if (replacement != nullptr) {
        EXPECT_EQ(replacementGets, replacement->node->SortedCodes());
      }
    }();
  }
}

}  // namespace

namespace {

// A service end that speaks first: on accepting, it sends a handshake failure
// and closes once that is written, before the client's INIT can matter.
class FailFirstService {
 public:
  explicit FailFirstService(const std::u16string& aPipeName)
      : fServer(aPipeName, [this](std::unique_ptr<TNamedPipeSocket> aPipe) { Accept(std::move(aPipe)); }) {}
  ~FailFirstService() {
    std::unique_ptr<TZVFMSCommandSocket> socket = fState.Read([&] { return std::move(fSocket); });
    socket.reset();
  }

 private:
  void Accept(std::unique_ptr<TNamedPipeSocket> aPipe) {
    auto socket = std::make_unique<TZVFMSCommandSocket>(1, std::move(aPipe));
    socket->AddHandler(fHandler.get());
    socket->Start();
    const auto fail = BuildFail(1, u"refused before it began");
    TManagedRef<TZVFMSCommand> command =
        TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::CreateCopyBuffer(fail.data(), kFailSize));
    socket->SendCommandEx(kCmdHsfl, command.get());
    socket->DisconnectAfterQueueIsEmpty();
    fState.Update([&] { fSocket = std::move(socket); });
  }

  TRef<RecordingHandler> fHandler = TRef<RecordingHandler>(new RecordingHandler());
  Waitable fState;
  std::unique_ptr<TZVFMSCommandSocket> fSocket;  // guarded by fState
  TNamedPipeServer fServer;                      // last: accepts until it goes
};

}  // namespace

// A peer that speaks first can end the handshake as soon as the socket's
// thread runs, and that thread frees the handshake. The hook holds AddSocket
// right after it started the socket until the socket's thread has ended (the
// handshake is gone by then): AddSocket must touch nothing of it afterwards.
TEST(TZVFMSCommandRouter, AddSocketTouchesNoHandshakeTheSocketsThreadMayHaveFreed) {
  TZVFMSCommandSocketHandshake::SetLibIdent(TestIdent(u"FMSL"));
  TZVFMSCommandSocketHandshake::SetAppIdent(TestIdent(u"TEST"));
  const std::u16string pipeName = platform::Utf8ToUtf16(testsupport::UniqueName("zvf-router-first"));
  FailFirstService service(pipeName);
  auto router = TThreadEx::Create<TZVFMSCommandRouter>(false, 1u, 0);
  Waitable state;
  std::vector<uint32_t> statuses;  // guarded by state
  router->fOnRouterStatus = [&](TZVFMSStatusCode aStatus, TZVFMSErrorCode, const std::u16string&) {
    state.Update([&] { statuses.push_back(static_cast<uint32_t>(aStatus)); });
  };
  auto pipe = std::make_unique<TNamedPipeClientSocket>();
  ASSERT_TRUE(pipe->Connect(pipeName));
  TZVFMSCommandRouter::SetSocketStartedHookForTests(
      [](TZVFMSCommandSocket* aSocket) { EXPECT_TRUE(aSocket->WaitFor(20000)); });
  router->AddSocket(new TZVFMSCommandSocket(0, std::move(pipe)));
  TZVFMSCommandRouter::SetSocketStartedHookForTests(nullptr);
  EXPECT_TRUE(state.WaitUntil([&] { return !statuses.empty(); }));
  EXPECT_EQ((std::vector<uint32_t>{static_cast<uint32_t>(TZVFMSStatusCode::scFatalError)}),
            state.Read([&] { return statuses; }));
  router.reset();
}

namespace {

// What a notification does with the router while it runs (as a host would).
enum class TInsideNotification {
  ThreadUnsubscribes,       // a thread of the host unsubscribes; the notification waits for it
  ThreadTakesHandlerList,   // a thread of the host needs the connection's handler list; waited for
  SameThreadUnsubscribes,   // the notification unsubscribes on its own thread
};

// A subscriber of the router's connection events that, on the connection's
// first event (or on its ready status), does what aInside says.
class ConnectionWatcher {
 public:
  ConnectionWatcher(TZVFMSCommandRouter& aRouter, TInsideNotification aInside) : fRouter(aRouter), fInside(aInside) {}
  ~ConnectionWatcher() {
    if (fOther.joinable()) fOther.join();
  }

  TOnRouterSocketEvent Subscriber() { return TOnRouterSocketEvent::Of<&ConnectionWatcher::OnEvent>(this); }

  void OnEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aType) {
    fState.Update([&] { ++fEvents; });
    if (aType != TZVFMSSocketEventType::setAdd) return;
    if (fInside == TInsideNotification::SameThreadUnsubscribes) {
      fRouter.UnRegisterSocketEvent(Subscriber());
      fState.Update([&] { fDoneInTime = true; });
    } else if (fInside == TInsideNotification::ThreadUnsubscribes) {
      RunOnAnotherThreadAndWait([this] { fRouter.UnRegisterSocketEvent(Subscriber()); });
    }
    (void)aSocket;
  }
  void OnStatus(TZVFMSCommandSocket* aSocket) {
    if (fInside != TInsideNotification::ThreadTakesHandlerList) return;
    RunOnAnotherThreadAndWait([aSocket] {
      std::lock_guard<TZVFMSSocketEventHandlerList> guard(aSocket->Handlers());
    });
  }

  // Whether what the notification waited for got done while it waited.
  bool DoneWhileNotifying() {
    if (fOther.joinable()) fOther.join();  // the notification has returned: nothing blocks it now
    return fState.Read([&] { return fDoneInTime; });
  }
  int Events() {
    return fState.Read([&] { return fEvents; });
  }

 private:
  // The notification waits (bounded) for a thread of the host's.
  template <class Work>
  void RunOnAnotherThreadAndWait(Work aWork) {
    fOther = std::thread([this, aWork] {
      aWork();
      fState.Update([&] { fDone = true; });
    });
    // Shorter than the test's own waits, so that a notification held up by
    // a lock shows as that and not as a connection that never got ready.
    const bool done = fState.WaitUntilFor(std::chrono::seconds(5), [&] { return fDone; });
    fState.Update([&] { fDoneInTime = done; });
  }

  TZVFMSCommandRouter& fRouter;
  const TInsideNotification fInside;
  Waitable fState;
  std::thread fOther;         // the host's thread; joined by the test's thread
  int fEvents = 0;            // guarded by fState
  bool fDone = false;         // guarded by fState
  bool fDoneInTime = false;   // guarded by fState
};

}  // namespace

// The router calls its subscribers and its status handler (which reach the
// host's OnConnected and OnReady) with none of its locks held: a host thread
// may unsubscribe, or need the connection's handler list, while a
// notification waits for it; a notification may also unsubscribe itself.
TEST_F(RouterOverPipe, NotificationsRunWithNoLibraryLockHeld) {
  for (TInsideNotification inside : {TInsideNotification::ThreadUnsubscribes, TInsideNotification::ThreadTakesHandlerList,
                                     TInsideNotification::SameThreadUnsubscribes}) {
    SCOPED_TRACE(static_cast<int>(inside));
    auto router = TThreadEx::Create<TZVFMSCommandRouter>(false, 2u, 0);
    ConnectionWatcher watcher(*router, inside);
    router->RegisterSocketEvent(watcher.Subscriber());
    Waitable state;
    bool ready = false;  // guarded by state
    TZVFMSCommandSocket* socket = nullptr;
    router->fOnRouterStatus = [&](TZVFMSStatusCode aStatus, TZVFMSErrorCode, const std::u16string&) {
      if (aStatus == TZVFMSStatusCode::scReady) watcher.OnStatus(state.Read([&] { return socket; }));
      state.Update([&] { ready = true; });
    };
    auto pipe = std::make_unique<TNamedPipeClientSocket>();
    ASSERT_TRUE(pipe->Connect(fPipeName));
    auto* added = new TZVFMSCommandSocket(0, std::move(pipe));
    state.Update([&] { socket = added; });
    router->AddSocket(added);
    ASSERT_TRUE(state.WaitUntil([&] { return ready; }));
    EXPECT_TRUE(watcher.DoneWhileNotifying());
    EXPECT_EQ(1, watcher.Events());
    if (inside == TInsideNotification::ThreadTakesHandlerList) router->UnRegisterSocketEvent(watcher.Subscriber());
    router.reset();  // the connection's end is no longer heard
    EXPECT_EQ(1, watcher.Events());
  }
}
