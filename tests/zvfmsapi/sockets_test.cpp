// The command socket over the build's real pipe: a client command socket and
// a server command socket (on the end a pipe server handed out) in one
// process.
#include "zvfmsapi/commands/sockets/sockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "debug/exceptionrecorder.h"
#include "namedpipes/namedpipes.h"
#include "namedpipes/namedpipeserver.h"
#include "platform/platform.h"
#include "support/held_window.h"
#include "support/scripted_service.h"
#include "threading/synchronisation.h"
#include "zvfmsapi/commands/handshake.h"

namespace {

constexpr uint32_t kHangMs = 20000;
constexpr uint32_t kServerId = 7;
constexpr uint32_t kClientId = 0;

std::u16string UniquePipeName(const char* aTag) {
  static std::atomic<int> counter{0};
  return platform::Utf8ToUtf16("zvf-cs-" + std::to_string(platform::CurrentProcessId()) + "-" +
                               std::to_string(++counter) + "-" + std::string(aTag).substr(0, 24));
}

uint8_t PatternByte(size_t aIndex, uint8_t aSeed) { return static_cast<uint8_t>(aSeed + aIndex * 7 + (aIndex >> 8)); }

// What a handler saw of one received command.
struct Received {
  uint32_t sig = 0;
  uint32_t dataSize = 0;
  uint32_t totalSize = 0;
  uint32_t sourceCID = 0;
  uint32_t destNID = 0;
  uint32_t tag0 = 0;
  uint8_t seed = 0;
  bool payloadMatches = false;
};

// A recording handler; every reaction can be replaced per test. Its methods
// run on the socket's thread; the test reads through the waits.
class RecordingHandler : public TZVFMSSocketEventHandler {
 public:
  bool ISocketReadComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) override {
    Received seen;
    seen.sig = aCommand->CommandSig();
    seen.dataSize = aCommand->DataSize();
    seen.totalSize = aCommand->TotalSize();
    seen.sourceCID = aCommand->SourceCID();
    seen.destNID = aCommand->DestNID();
    seen.tag0 = aCommand->GetTag(0);
    seen.seed = static_cast<uint8_t>(aCommand->GetTag(1));
    seen.payloadMatches = true;
    for (uint32_t i = 0; i < seen.dataSize; ++i) {
      if (aCommand->Data()[i] != PatternByte(i, seen.seed)) {
        seen.payloadMatches = false;
        break;
      }
    }
    bool result = true;
    if (onRead) result = onRead(aSocket, aCommand);
    {
      std::lock_guard<std::mutex> guard(fLock);
      fReceived.push_back(seen);
    }
    fChanged.notify_all();
    aHandled = handleReads;
    return result;
  }
  bool ISocketWriteComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand*, bool& aHandled) override {
    if (onWrite) onWrite(aSocket);
    Bump(fWrites);
    aHandled = handleWrites;
    return true;
  }
  void ISocketDestroying(TZVFMSCommandSocket* aSocket) override {
    if (!stayOnDestroy) TZVFMSSocketEventHandler::ISocketDestroying(aSocket);
  }
  void ISocketDisconnected(TZVFMSCommandSocket*) override { Bump(fDisconnects); }
  void ISocketPrimaryHandler(TZVFMSCommandSocket*) override { Bump(fPrimary); }
  void ISocketTimeOut(TZVFMSCommandSocket* aSocket, bool& aHandled, bool& aSecond) override {
    EXPECT_TRUE(aSecond);
    if (onTimeOut) onTimeOut(aSocket);
    Bump(fTimeOuts);
    aHandled = handleTimeOuts;
  }

  // Waits until aCounter (or the received list) reaches aCount.
  bool WaitReceived(size_t aCount) { return WaitFor([&] { return fReceived.size() >= aCount; }); }
  bool WaitWrites(int aCount) { return WaitFor([&] { return fWrites >= aCount; }); }
  bool WaitDisconnects(int aCount) { return WaitFor([&] { return fDisconnects >= aCount; }); }
  bool WaitTimeOuts(int aCount) { return WaitFor([&] { return fTimeOuts >= aCount; }); }

  std::vector<Received> ReceivedCopy() {
    std::lock_guard<std::mutex> guard(fLock);
    return fReceived;
  }
  int Count(const int& aCounter) {
    std::lock_guard<std::mutex> guard(fLock);
    return aCounter;
  }

  std::function<bool(TZVFMSCommandSocket*, TZVFMSCommand*)> onRead;
  std::function<void(TZVFMSCommandSocket*)> onWrite;
  std::function<void(TZVFMSCommandSocket*)> onTimeOut;
  // Read on the socket's thread, set by the test.
  std::atomic<bool> handleReads{true};
  std::atomic<bool> handleTimeOuts{true};
  std::atomic<bool> handleWrites{true};
  std::atomic<bool> stayOnDestroy{false};

  int fWrites = 0;       // fLock
  int fDisconnects = 0;  // fLock
  int fPrimary = 0;      // fLock
  int fTimeOuts = 0;     // fLock

 private:
  void Bump(int& aCounter) {
    {
      std::lock_guard<std::mutex> guard(fLock);
      ++aCounter;
    }
    fChanged.notify_all();
  }
  template <class Predicate>
  bool WaitFor(Predicate aDone) {
    std::unique_lock<std::mutex> guard(fLock);
    return fChanged.wait_for(guard, std::chrono::milliseconds(kHangMs), aDone);
  }

  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<Received> fReceived;  // fLock
};

// A command with a recognisable payload: Tags[0] = aTag, Tags[1] = the seed.
TZVFMSCommand* MakeCommand(const char (&aSig)[5], uint32_t aPayloadSize, uint32_t aTag,
                           TZVFMSPacketPriority aPriority = TZVFMSPacketPriority::ppNormal) {
  TZVFMSCommand* command = TZVFMSCommand::Create(aPayloadSize);
  const auto seed = static_cast<uint8_t>(aTag * 13 + 1);
  for (uint32_t i = 0; i < aPayloadSize; ++i) command->Data()[i] = PatternByte(i, seed);
  command->SetCommandSig(MakeSignature(aSig));
  command->SetTag(0, aTag);
  command->SetTag(1, seed);
  command->SetDestNID(MakeSignature("NODE"));
  command->SetPriority(aPriority);
  return command;
}

void Send(TZVFMSCommandSocket& aSocket, const char (&aSig)[5], uint32_t aPayloadSize, uint32_t aTag,
          TZVFMSPacketPriority aPriority = TZVFMSPacketPriority::ppNormal) {
  TZVFMSCommand* command = MakeCommand(aSig, aPayloadSize, aTag, aPriority);
  aSocket.SendCommand(command);
  command->_Release();  // sending never takes the creator's reference
}

std::vector<uint32_t> Tags(const std::vector<Received>& aReceived) {
  std::vector<uint32_t> tags;
  for (const Received& r : aReceived) tags.push_back(r.tag0);
  return tags;
}

// A pipe server and a connected client pipe. The command sockets are made by
// the tests (some need the bare server end). Handlers outlive the sockets.
class CommandSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    exceptionrecorder::Clear();
    fName = UniquePipeName(testing::UnitTest::GetInstance()->current_test_info()->name());
    fServer = std::make_unique<TNamedPipeServer>(fName, [this](std::unique_ptr<TNamedPipeSocket> aSocket) {
      std::lock_guard<std::mutex> guard(fLock);
      fAccepted.push_back(std::move(aSocket));
      fAcceptedChanged.notify_all();
    });
    auto clientPipe = std::make_unique<TNamedPipeClientSocket>();
    ASSERT_TRUE(clientPipe->Connect(fName));
    fClientPipe = std::move(clientPipe);
    std::unique_lock<std::mutex> guard(fLock);
    ASSERT_TRUE(fAcceptedChanged.wait_for(guard, std::chrono::milliseconds(kHangMs), [this] { return !fAccepted.empty(); }));
    fServerPipe = std::move(fAccepted.front());
    fAccepted.pop_front();
  }

  void TearDown() override {
    // Sockets before handlers: the handlers take themselves off.
    client.reset();
    server.reset();
  }

  // Both command sockets, each with its handler, started.
  void StartBoth() {
    client = std::make_unique<TZVFMSCommandSocket>(kClientId, std::move(fClientPipe));
    server = std::make_unique<TZVFMSCommandSocket>(kServerId, std::move(fServerPipe));
    client->AddHandler(&clientHandler);
    server->AddHandler(&serverHandler);
    client->Start();
    server->Start();
  }

  std::u16string fName;
  std::mutex fLock;
  std::condition_variable fAcceptedChanged;
  std::deque<std::unique_ptr<TNamedPipeSocket>> fAccepted;  // fLock
  std::unique_ptr<TNamedPipeServer> fServer;
  std::unique_ptr<TNamedPipeSocket> fClientPipe;
  std::unique_ptr<TNamedPipeSocket> fServerPipe;

  RecordingHandler clientHandler;
  RecordingHandler serverHandler;
  std::unique_ptr<TZVFMSCommandSocket> client;
  std::unique_ptr<TZVFMSCommandSocket> server;
};

TEST_F(CommandSocketTest, EachCommandArrivesAsOnePacketStampedWithTheConnection) {
  StartBoth();
  EXPECT_EQ(TZVFMSCommandSocketStatus::cssActive, client->Status());
  const std::vector<uint32_t> sizes = {0, 1, 67, 68, 1000, 65536 + 3};
  for (uint32_t i = 0; i < sizes.size(); ++i) Send(*client, "DATA", sizes[i], i + 1);
  ASSERT_TRUE(serverHandler.WaitReceived(sizes.size()));
  const std::vector<Received> received = serverHandler.ReceivedCopy();
  ASSERT_EQ(sizes.size(), received.size());
  for (uint32_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i + 1, received[i].tag0);
    EXPECT_EQ(MakeSignature("DATA"), received[i].sig);
    EXPECT_EQ(sizes[i], received[i].dataSize);
    EXPECT_EQ(sizes[i] + kZVFMSPacketHeaderSize, received[i].totalSize);
    EXPECT_TRUE(received[i].payloadMatches);
    EXPECT_EQ(kServerId, received[i].sourceCID);
    EXPECT_EQ(MakeSignature("NODE"), received[i].destNID);
  }
  // And the other way.
  Send(*server, "BACK", 10, 42);
  ASSERT_TRUE(clientHandler.WaitReceived(1));
  EXPECT_EQ(42u, clientHandler.ReceivedCopy()[0].tag0);
  EXPECT_EQ(kClientId, clientHandler.ReceivedCopy()[0].sourceCID);
}

TEST_F(CommandSocketTest, CommandLargerThanTheReadSizeArrivesWhole) {
  StartBoth();
  const uint32_t payload = 3u << 20;
  static_assert((3u << 20) > TZVFMSCommandSocket::kReadSize);
  Send(*server, "HUGE", payload, 5);
  Send(*server, "NEXT", 3, 6);
  ASSERT_TRUE(clientHandler.WaitReceived(2));
  const std::vector<Received> received = clientHandler.ReceivedCopy();
  EXPECT_EQ(payload, received[0].dataSize);
  EXPECT_TRUE(received[0].payloadMatches);
  EXPECT_EQ(6u, received[1].tag0);
  EXPECT_TRUE(received[1].payloadMatches);
}

TEST_F(CommandSocketTest, HighPrioritiesOvertakeInReverseOrder) {
  StartBoth();
  // Queued on the socket's own thread inside one dispatch, so nothing is
  // written before all five are in the queue.
  clientHandler.onRead = [](TZVFMSCommandSocket* aSocket, TZVFMSCommand*) {
    Send(*aSocket, "NORM", 4, 1, TZVFMSPacketPriority::ppNormal);
    Send(*aSocket, "HIGH", 4, 2, TZVFMSPacketPriority::ppHigh);
    Send(*aSocket, "LOW ", 4, 3, TZVFMSPacketPriority::ppLow);
    Send(*aSocket, "UHI ", 4, 4, TZVFMSPacketPriority::ppUltraHigh);
    Send(*aSocket, "ULOW", 4, 5, TZVFMSPacketPriority::ppUltraLow);
    Send(*aSocket, "EMER", 4, 6, TZVFMSPacketPriority::ppEmergency);
    return true;
  };
  Send(*server, "TRIG", 0, 99);
  ASSERT_TRUE(serverHandler.WaitReceived(6));
  EXPECT_EQ((std::vector<uint32_t>{6, 4, 2, 1, 3, 5}), Tags(serverHandler.ReceivedCopy()));
}

TEST_F(CommandSocketTest, DisconnectAfterQueueIsEmptyWritesWhatWasQueuedThenEnds) {
  StartBoth();
  // All queued from the socket's thread before it can write any of them.
  TZVFMSCommand* late = MakeCommand("LATE", 4, 100);
  clientHandler.onRead = [late](TZVFMSCommandSocket* aSocket, TZVFMSCommand*) {
    for (uint32_t tag = 1; tag <= 3; ++tag) Send(*aSocket, "QUED", 100, tag);
    aSocket->DisconnectAfterQueueIsEmpty();
    EXPECT_EQ(TZVFMSCommandSocketStatus::cssDisconnecting, aSocket->Status());
    aSocket->SendCommand(late);  // refused: the queue takes no reference
    EXPECT_EQ(1, late->RefCount());
    return true;
  };
  Send(*server, "TRIG", 0, 99);
  ASSERT_TRUE(clientHandler.WaitDisconnects(1));
  EXPECT_EQ(TZVFMSCommandSocketStatus::cssDisconnected, client->Status());
  // The server reads the three, then the end of the pipe.
  ASSERT_TRUE(serverHandler.WaitDisconnects(1));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), Tags(serverHandler.ReceivedCopy()));
  client->SendCommand(late);  // refused when disconnected too
  EXPECT_EQ(1, late->RefCount());
  late->_Release();
}

TEST_F(CommandSocketTest, DisconnectAfterQueueIsEmptyOnAnIdleSocketEndsIt) {
  StartBoth();
  client->DisconnectAfterQueueIsEmpty();
  ASSERT_TRUE(clientHandler.WaitDisconnects(1));
  ASSERT_TRUE(serverHandler.WaitDisconnects(1));
  EXPECT_EQ(TZVFMSCommandSocketStatus::cssDisconnected, server->Status());
}

TEST_F(CommandSocketTest, HandlerReturningFalseStopsReadsUntilReadNextCommand) {
  StartBoth();
  std::atomic<bool> resumed{false};
  std::atomic<size_t> receivedBeforeResume{0};
  clientHandler.onRead = [](TZVFMSCommandSocket*, TZVFMSCommand* aCommand) { return aCommand->GetTag(0) != 1; };
  Send(*server, "STOP", 0, 1);
  ASSERT_TRUE(clientHandler.WaitReceived(1));
  Send(*server, "HELD", 0, 2);
  ASSERT_TRUE(serverHandler.WaitWrites(2));  // both are in the pipe
  // Something else on the socket's thread resumes reading: here the
  // completion of a write of our own.
  clientHandler.onWrite = [&](TZVFMSCommandSocket* aSocket) {
    receivedBeforeResume = clientHandler.ReceivedCopy().size();
    resumed = true;
    aSocket->ReadNextCommand();
  };
  Send(*client, "POKE", 0, 3);
  ASSERT_TRUE(clientHandler.WaitReceived(2));
  EXPECT_TRUE(resumed);
  EXPECT_EQ(1u, receivedBeforeResume.load());
  EXPECT_EQ(2u, clientHandler.ReceivedCopy()[1].tag0);
}

// Callers write on their own threads while the pipe is idle. Whatever thread
// writes, every command leaves in the order it was queued (each sender's own
// commands arrive in its order) and every write completion reaches the
// handlers on the socket's thread.
TEST_F(CommandSocketTest, CommandsFromSeveralThreadsKeepEachSendersOrder) {
  StartBoth();
  constexpr uint32_t kSenders = 4;
  constexpr uint32_t kEach = 300;
  std::atomic<int> completionsElsewhere{0};
  clientHandler.onWrite = [&](TZVFMSCommandSocket* aSocket) {
    if (platform::CurrentThreadId() != aSocket->ThreadId()) ++completionsElsewhere;
  };
  // The socket's own thread sends too, from its handler (an echo of every
  // tenth command the server returns), while the callers write.
  serverHandler.onRead = [](TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand) {
    if (aCommand->GetTag(0) % 10 == 0) Send(*aSocket, "ECHO", 8, aCommand->GetTag(0));
    return true;
  };
  std::vector<std::thread> senders;
  for (uint32_t t = 0; t < kSenders; ++t) {
    senders.emplace_back([&, t] {
      for (uint32_t i = 0; i < kEach; ++i) Send(*client, "SEQ ", 1 + i % 300, t * 100000 + i);
    });
  }
  for (std::thread& sender : senders) sender.join();
  ASSERT_TRUE(serverHandler.WaitReceived(kSenders * kEach));
  ASSERT_TRUE(clientHandler.WaitWrites(static_cast<int>(kSenders * kEach)));
  std::vector<uint32_t> next(kSenders, 0);
  for (const Received& r : serverHandler.ReceivedCopy()) {
    ASSERT_TRUE(r.payloadMatches);
    const uint32_t sender = r.tag0 / 100000;
    ASSERT_LT(sender, kSenders);
    ASSERT_EQ(next[sender], r.tag0 % 100000) << "sender " << sender;
    ++next[sender];
  }
  ASSERT_TRUE(clientHandler.WaitReceived(kSenders * kEach / 10));
  EXPECT_EQ(0, completionsElsewhere.load());
}

// A write that has to wait (the peer does not read, the pipe is full) is
// finished by the socket's thread; commands sent meanwhile must queue
// behind it and not be written by their callers ahead of its rest.
TEST_F(CommandSocketTest, ACallerNeverOvertakesAWriteThatWaits) {
  client = std::make_unique<TZVFMSCommandSocket>(kClientId, std::move(fClientPipe));
  server = std::make_unique<TZVFMSCommandSocket>(kServerId, std::move(fServerPipe));
  client->AddHandler(&clientHandler);
  server->AddHandler(&serverHandler);
  client->Start();  // the server is not started: nothing reads its end yet
  // The server's end takes one whole message ahead of its reads at most (the
  // first), so the second cannot finish until the server reads: the window
  // stays open while the next two are sent.
  Send(*client, "FILL", 10, 1);
  Send(*client, "HUGE", 8u << 20, 2);  // far more than the pipe holds
  Send(*client, "NEXT", 10, 3);
  Send(*client, "LAST", 10, 4);
  server->Start();
  ASSERT_TRUE(serverHandler.WaitReceived(4));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), Tags(serverHandler.ReceivedCopy()));
  for (const Received& r : serverHandler.ReceivedCopy()) EXPECT_TRUE(r.payloadMatches);
  EXPECT_TRUE(clientHandler.WaitWrites(4));
}

// A caller's write that fails (the peer has gone) ends the socket like a
// failed write of its own thread. The client reads nothing at that point,
// so only the write can notice.
TEST_F(CommandSocketTest, AFailedWriteOnACallersThreadEndsTheSocket) {
  StartBoth();
  clientHandler.onRead = [](TZVFMSCommandSocket*, TZVFMSCommand*) { return false; };  // stops reading
  Send(*server, "STOP", 0, 1);
  ASSERT_TRUE(clientHandler.WaitReceived(1));
  server.reset();
  ASSERT_TRUE(serverHandler.WaitDisconnects(1));
  Send(*client, "GONE", 10, 2);
  ASSERT_TRUE(clientHandler.WaitDisconnects(1));
  EXPECT_EQ(TZVFMSCommandSocketStatus::cssDisconnected, client->Status());
}

// One way a write finds the peer gone.
struct PeerGoneCase {
  const char* name;
  bool callersWrite;   // the write that fails is a caller's; else a handler's on the socket's thread
  uint32_t holdAtTag;  // the client's handler stops reads at this one of the last words (0: never)
};
void PrintTo(const PeerGoneCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class CommandSocketPeerGoneTest : public CommandSocketTest, public testing::WithParamInterface<PeerGoneCase> {};

// A peer that says its last words and hangs up must still be heard when one
// of our writes finds it gone first: the connection ends once the reads have
// delivered what arrived and reported the end, not at the failed write. The
// client's thread is held inside a write completion while the peer sends and
// closes and the write that fails is made; released, it finds the write's
// wake-up first (a lower index than the read's completion). Where callers
// write (POSIX) the caller's own write fails; on Windows the socket's thread
// makes it either way. A handler that stops reads meanwhile ends the
// connection there: the rest would never be read to the end.
TEST_P(CommandSocketPeerGoneTest, WhatThePeerSentBeforeItClosedIsReadAfterAWriteFailed) {
  const PeerGoneCase c = GetParam();
  testsupport::THeldWindow window;
  auto completions = std::make_shared<std::atomic<int>>(0);
  clientHandler.onWrite = [c, completions, side = window.Side()](TZVFMSCommandSocket* aSocket) {
    if (completions->fetch_add(1) != 0) return;
    EXPECT_TRUE(side.Enter(kHangMs));
    if (!c.callersWrite) Send(*aSocket, "GONE", 10, 2);
  };
  clientHandler.onRead = [c](TZVFMSCommandSocket*, TZVFMSCommand* aCommand) {
    return aCommand->GetTag(0) != c.holdAtTag;
  };
  StartBoth();
  Send(*client, "HOLD", 0, 1);
  ASSERT_TRUE(window.WaitEntered(kHangMs));
  // More than the socket's thread reads in one turn.
  std::vector<uint32_t> expected;
  for (uint32_t tag = 100; tag < 120; ++tag) {
    Send(*server, "LAST", tag, tag);
    if (c.holdAtTag == 0 || tag <= c.holdAtTag) expected.push_back(tag);
  }
  server->DisconnectAfterQueueIsEmpty();
  ASSERT_TRUE(serverHandler.WaitDisconnects(1));  // written, and the peer's end is closed
  if (c.callersWrite) Send(*client, "GONE", 10, 2);
  window.Leave();
  ASSERT_TRUE(clientHandler.WaitDisconnects(1));
  const std::vector<Received> received = clientHandler.ReceivedCopy();
  EXPECT_EQ(expected, Tags(received));
  for (const Received& r : received) EXPECT_TRUE(r.payloadMatches);
  EXPECT_EQ(TZVFMSCommandSocketStatus::cssDisconnected, client->Status());
  EXPECT_EQ(1, clientHandler.Count(clientHandler.fWrites));  // "GONE" never went out
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandSocketPeerGoneTest,
                         testing::Values(PeerGoneCase{"CallersThread", true, 0},
                                         PeerGoneCase{"SocketsThread", false, 0},
                                         PeerGoneCase{"HandlerStopsReadsOnTheWay", true, 104}),
                         [](const testing::TestParamInfo<PeerGoneCase>& aInfo) {
                           return std::string(aInfo.param.name);
                         });

// The hook that tells a test the socket's thread has seen a write fail.
std::atomic<TZVFMSCommandSocket*> gWriteFailedSocket{nullptr};
std::atomic<TEventObject*> gWriteFailedEvent{nullptr};
void NoteWriteFailed(TZVFMSCommandSocket* aSocket, uint32_t) {
  if (aSocket == gWriteFailedSocket.load()) gWriteFailedEvent.load()->Signal();
}

// A client whose peer refused and hung up before the client's socket was
// started: the socket's thread writes what was queued before Start (the
// router's INIT), finds the peer gone, and nothing has read yet. Started
// only after that, the socket must still read what the peer sent.
TEST_F(CommandSocketTest, WhatThePeerSentIsReadWhenTheWriteBeforeStartFoundItGone) {
  server = std::make_unique<TZVFMSCommandSocket>(kServerId, std::move(fServerPipe));
  server->AddHandler(&serverHandler);
  server->Start();
  const std::vector<uint32_t> lastWords = {100, 101, 102};
  for (uint32_t tag : lastWords) Send(*server, "LAST", tag, tag);
  server->DisconnectAfterQueueIsEmpty();
  ASSERT_TRUE(serverHandler.WaitDisconnects(1));  // written, and the peer's end is closed

  client = std::make_unique<TZVFMSCommandSocket>(kClientId, std::move(fClientPipe));
  client->AddHandler(&clientHandler);
  TEventObject failed("Test.writeFailed", false, false);
  gWriteFailedSocket = client.get();
  gWriteFailedEvent = &failed;
  TZVFMSCommandSocket::SetWriteFailedHookForTests(&NoteWriteFailed);
  Send(*client, "INIT", 10, 1);
  const bool noticed = failed.WaitFor(kHangMs);
  // Called once per socket: nothing calls it again after this.
  TZVFMSCommandSocket::SetWriteFailedHookForTests(nullptr);
  gWriteFailedSocket = nullptr;
  gWriteFailedEvent = nullptr;
  ASSERT_TRUE(noticed);
  client->Start();
  ASSERT_TRUE(clientHandler.WaitDisconnects(1));
  EXPECT_EQ(lastWords, Tags(clientHandler.ReceivedCopy()));
  EXPECT_EQ(0, clientHandler.Count(clientHandler.fWrites));
}

TEST_F(CommandSocketTest, IdleTimeOutIsDispatchedUntilAHandlerHandlesIt) {
  RecordingHandler second;
  StartBoth();
  client->AddHandler(&second);
  clientHandler.handleTimeOuts = true;  // first in the list: the second never hears of it
  EXPECT_EQ(platform::kInfinite, client->TimeOut());
  client->SetTimeOut(50);
  EXPECT_EQ(50u, client->TimeOut());
  ASSERT_TRUE(clientHandler.WaitTimeOuts(2));  // the first dispatch has ended
  EXPECT_EQ(0, second.Count(second.fTimeOuts));
  client.reset();  // before `second` goes
}

// More handlers than a dispatch keeps without allocating: every one hears an
// unhandled time-out, and every one the connection's end.
TEST_F(CommandSocketTest, UnhandledTimeOutReachesEveryHandler) {
  RecordingHandler more[6];
  StartBoth();
  for (RecordingHandler& handler : more) {
    handler.handleTimeOuts = false;
    client->AddHandler(&handler);
  }
  clientHandler.handleTimeOuts = false;
  client->SetTimeOut(50);
  for (RecordingHandler& handler : more) ASSERT_TRUE(handler.WaitTimeOuts(1));
  EXPECT_LE(1, clientHandler.Count(clientHandler.fTimeOuts));
  server.reset();
  for (RecordingHandler& handler : more) EXPECT_TRUE(handler.WaitDisconnects(1));
  client.reset();
}

TEST_F(CommandSocketTest, MalformedMessagesAreDroppedAndReadingGoesOn) {
  client = std::make_unique<TZVFMSCommandSocket>(kClientId, std::move(fClientPipe));
  client->AddHandler(&clientHandler);
  client->Start();
  // The server end speaks raw messages from this thread.
  auto header = [](uint32_t aDataSize) {
    std::vector<uint8_t> bytes(kZVFMSPacketHeaderSize, 0);
    std::memcpy(bytes.data() + 56, &aDataSize, 4);  // DataSize
    return bytes;
  };
  std::vector<std::vector<uint8_t>> messages;
  messages.push_back(std::vector<uint8_t>(10, 0xAB));  // shorter than a header
  messages.push_back(std::vector<uint8_t>());          // empty
  std::vector<uint8_t> claimsMore = header(10);        // DataSize beyond the message
  claimsMore.resize(kZVFMSPacketHeaderSize + 5);
  messages.push_back(claimsMore);
  std::vector<uint8_t> claimsHuge = header(0xFFFFFFFF);
  messages.push_back(claimsHuge);
  std::vector<uint8_t> claimsLess = header(1);  // DataSize short of the message
  claimsLess.resize(kZVFMSPacketHeaderSize + 2);
  messages.push_back(claimsLess);
  TZVFMSCommand* good = MakeCommand("GOOD", 3, 77);
  messages.emplace_back(reinterpret_cast<uint8_t*>(good->Header()),
                        reinterpret_cast<uint8_t*>(good->Header()) + good->TotalSize());
  good->_Release();
  const uint8_t none = 0;
  for (const std::vector<uint8_t>& message : messages) {
    fServerPipe->WriteNP(message.empty() ? &none : message.data(), static_cast<uint32_t>(message.size()));
    ASSERT_TRUE(fServerPipe->WriteStatus().OpCompleted().WaitFor(kHangMs));
    fServerPipe->UpdateWriteResult();
    ASSERT_TRUE(fServerPipe->WriteStatus().Result());
  }
  ASSERT_TRUE(clientHandler.WaitReceived(1));
  const std::vector<Received> received = clientHandler.ReceivedCopy();
  EXPECT_EQ(77u, received[0].tag0);
  EXPECT_TRUE(received[0].payloadMatches);
  EXPECT_EQ(TZVFMSCommandSocketStatus::cssActive, client->Status());
  fServerPipe->Disconnect();
  ASSERT_TRUE(clientHandler.WaitDisconnects(1));
  EXPECT_EQ(1u, clientHandler.ReceivedCopy().size());
}

TEST(CommandSocketWrap, RefusesWhatIsNotAPacket) {
  struct Case {
    uint32_t size;
    uint32_t dataSize;
    bool accepted;
  };
  const Case cases[] = {{0, 0, false},  {67, 0, false},  {68, 0, true},  {68, 1, false},
                        {70, 2, true},  {70, 1, false},  {70, 3, false}, {70, 0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    void* block = TZVFMSCommand::AllocatePacket(c.size);
    if (c.size >= kZVFMSPacketHeaderSize) {
      std::memset(block, 0, kZVFMSPacketHeaderSize);
      static_cast<TZVFMSPacketHeader*>(block)->DataSize = c.dataSize;
    }
    TZVFMSCommand* command = TZVFMSCommandSocket::WrapReceived(block, c.size);  // frees a refused block
    EXPECT_EQ(c.accepted, command != nullptr);
    if (command != nullptr) {
      EXPECT_EQ(c.size, command->TotalSize());
      EXPECT_EQ(static_cast<uint8_t*>(block), reinterpret_cast<uint8_t*>(command->Header()));  // not copied
      command->_Release();
    }
  }
  EXPECT_EQ(nullptr, TZVFMSCommandSocket::WrapReceived(nullptr, 100));
}

// The read path can be fed without a connection (as the fuzzer does): a
// socket over an end that never connected is made, takes messages and ends.
TEST(CommandSocketUnconnected, IsMadeAndHandsOnWhatItIsFed) {
  RecordingHandler handler;
  {
    TZVFMSCommandSocket socket(3, std::make_unique<TNamedPipeSocket>());
    socket.AddHandler(&handler);
    TZVFMSCommand* command = MakeCommand("FEED", 5, 9);
    void* block = TZVFMSCommand::AllocatePacket(command->TotalSize());
    std::memcpy(block, command->Header(), command->TotalSize());
    EXPECT_TRUE(socket.ProcessReceived(block, command->TotalSize()));
    command->_Release();
    ASSERT_EQ(1u, handler.ReceivedCopy().size());
    EXPECT_EQ(9u, handler.ReceivedCopy()[0].tag0);
    EXPECT_EQ(3u, handler.ReceivedCopy()[0].sourceCID);
    EXPECT_TRUE(handler.ReceivedCopy()[0].payloadMatches);
  }
  EXPECT_TRUE(handler.WaitDisconnects(1));
}

TEST_F(CommandSocketTest, HandlerThatStaysAttachedFailsTheDestroyAssertion) {
  StartBoth();
  clientHandler.stayOnDestroy = true;
  client.reset();  // must not raise out of the destructor
  bool found = false;
  for (const exceptionrecorder::TRecordEntry& entry : exceptionrecorder::Snapshot()) {
    if (platform::Utf16ToUtf8(entry.fValue).find("There are still handlers attached to the socket!") != std::string::npos) {
      found = true;
      EXPECT_NE(std::string::npos, platform::Utf16ToUtf8(entry.fValue).find("EAssertionException"));
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(clientHandler.WaitDisconnects(1));
}

TEST_F(CommandSocketTest, ExceptionOfAHandlerEndsTheThreadInOrder) {
  StartBoth();
  clientHandler.onRead = [](TZVFMSCommandSocket*, TZVFMSCommand*) -> bool { throw Exception("handler broke"); };
  Send(*server, "BOOM", 0, 1);
  ASSERT_TRUE(clientHandler.WaitDisconnects(1));
  EXPECT_EQ(TZVFMSCommandSocketStatus::cssDisconnected, client->Status());
  ASSERT_TRUE(serverHandler.WaitDisconnects(1));  // the pipe was closed
  client->WaitFor(kHangMs);
  bool recorded = false;
  for (const exceptionrecorder::TRecordEntry& entry : exceptionrecorder::Snapshot()) {
    if (platform::Utf16ToUtf8(entry.fValue).find("handler broke") != std::string::npos) recorded = true;
  }
  EXPECT_TRUE(recorded);
}

TEST_F(CommandSocketTest, StartNeedsAHandlerAndDisconnectIsNotForTheOwnThread) {
  client = std::make_unique<TZVFMSCommandSocket>(kClientId, std::move(fClientPipe));
  try {
    client->Start();
    ADD_FAILURE() << "started without a handler";
  } catch (const EZVFMSCommandSocketException& e) {
    EXPECT_STREQ("Cannot start a socket without a handler", e.what());
  }
  EXPECT_EQ(TZVFMSCommandSocketStatus::cssConnected, client->Status());
  std::string ownThreadError;
  clientHandler.onRead = [&](TZVFMSCommandSocket* aSocket, TZVFMSCommand*) {
    try {
      aSocket->Disconnect();
    } catch (const EAssertionException& e) {
      ownThreadError = e.what();
    }
    return true;
  };
  client->AddHandler(&clientHandler);
  EXPECT_EQ(1, clientHandler.Count(clientHandler.fPrimary));
  client->Start();
  server = std::make_unique<TZVFMSCommandSocket>(kServerId, std::move(fServerPipe));
  server->AddHandler(&serverHandler);
  server->Start();
  Send(*server, "PING", 0, 1);
  ASSERT_TRUE(clientHandler.WaitReceived(1));
  EXPECT_EQ("Commandsocket may not call disconnect in it's own thread context (waitfor will deadlock!)", ownThreadError);
  // From another thread it stops the socket.
  client->Disconnect();
  EXPECT_EQ(TZVFMSCommandSocketStatus::cssDisconnected, client->Status());
  EXPECT_TRUE(client->Finished());
  EXPECT_EQ(1, clientHandler.Count(clientHandler.fDisconnects));
  client->Disconnect();  // again: nothing to do
}

TEST_F(CommandSocketTest, PrimaryHandlerPassesOnWhenTheFirstLeaves) {
  RecordingHandler second;
  client = std::make_unique<TZVFMSCommandSocket>(kClientId, std::move(fClientPipe));
  client->AddHandler(&clientHandler);
  client->AddHandler(&second);
  EXPECT_EQ(1, clientHandler.Count(clientHandler.fPrimary));
  EXPECT_EQ(0, second.Count(second.fPrimary));
  client->RemoveHandler(&clientHandler);
  EXPECT_EQ(1, second.Count(second.fPrimary));
  EXPECT_EQ(1, client->Handlers().Count());
  client->RemoveHandler(&clientHandler);  // not there any more: nothing happens
  client.reset();
}

// A handler may say it does nothing with write completions, and then a
// caller's thread need not wake the socket's thread after each write. That
// must never cost a handler that wants them one completion, whatever the
// list went through: each step writes a batch and every wanting handler then
// listed hears all of it.
TEST_F(CommandSocketTest, WriteCompletionsReachEveryHandlerThatWantsThem) {
  using TWrites = TZVFMSCommandSocket::TWriteCompletions;
  RecordingHandler ignoring;
  ignoring.handleWrites = false;  // passes every completion on
  RecordingHandler second;
  RecordingHandler third;
  client = std::make_unique<TZVFMSCommandSocket>(kClientId, std::move(fClientPipe));
  server = std::make_unique<TZVFMSCommandSocket>(kServerId, std::move(fServerPipe));
  client->AddHandler(&ignoring, TWrites::wcIgnored);
  client->AddHandler(&second);
  server->AddHandler(&serverHandler);
  client->Start();
  server->Start();
  constexpr int kBatch = 5;
  uint32_t tag = 0;
  const auto sendBatch = [&] {
    for (int i = 0; i < kBatch; ++i) Send(*client, "DATA", 16, ++tag);
    ASSERT_TRUE(serverHandler.WaitReceived(tag));
  };
  sendBatch();  // an ignoring handler beside a wanting one
  EXPECT_TRUE(second.WaitWrites(kBatch));
  client->RemoveHandler(&second);
  sendBatch();  // only the ignoring one: the writes go out all the same
  client->AddHandler(&third);
  sendBatch();
  EXPECT_TRUE(third.WaitWrites(kBatch));
  // The ignoring handler alone again, listed anew as wanting completions.
  client->RemoveHandler(&third);
  client->RemoveHandler(&ignoring);
  client->AddHandler(&ignoring);
  const int toldBefore = ignoring.Count(ignoring.fWrites);
  sendBatch();
  EXPECT_TRUE(ignoring.WaitWrites(toldBefore + kBatch));
  EXPECT_EQ(Tags(serverHandler.ReceivedCopy()).back(), tag);
  client.reset();
  server.reset();
}

TEST_F(CommandSocketTest, SocketListFindsSocketsById) {
  StartBoth();
  TZVFMSCommandSocketList list;
  EXPECT_EQ(nullptr, list.SocketById(kServerId));
  list.Add(client.get());
  list.Add(server.get());
  EXPECT_EQ(server.get(), list.SocketById(kServerId));
  EXPECT_EQ(client.get(), list.SocketById(kClientId));
  EXPECT_TRUE(list.SocketIdExists(kServerId));
  EXPECT_FALSE(list.SocketIdExists(3));
}

// The handshake in both roles over two command sockets: it relies on the
// socket handing finished handshakes back for freeing after the dispatch.
TEST_F(CommandSocketTest, HandshakeCompletesOverTheSockets) {
  // Each side speaks with its own identity packet: the process's one stays
  // untouched for other tests.
  auto identity = [](char16_t aLibLetter, uint8_t aSession) {
    TZVFMSClientAppIdentInfo packet{};
    packet.Magic = kZVFMSIdentMagic;
    packet.Version = kZVFMSProtocolVersion;
    packet.LibIdent.Valid = 1;
    const char16_t lib[4] = {u'F', u'M', u'S', aLibLetter};
    std::memcpy(packet.LibIdent.Id, lib, sizeof lib);
    packet.LibIdent.AppGUID = kZVFMSLibraryGUID;
    packet.LibIdent.SessGUID = TGUID{0x5E55000u + aSession, 1, 2, {3, 4, 5, 6, 7, 8, 9, aSession}};
    packet.AppIdent.Valid = 1;
    const char16_t app[4] = {u'T', u'E', u'S', u'T'};
    std::memcpy(packet.AppIdent.Id, app, sizeof app);
    return packet;
  };
  const TZVFMSClientAppIdentInfo clientIdent = identity(u'L', 1);
  const TZVFMSClientAppIdentInfo serverIdent = identity(u'S', 2);
  client = std::make_unique<TZVFMSCommandSocket>(kClientId, std::move(fClientPipe));
  server = std::make_unique<TZVFMSCommandSocket>(kServerId, std::move(fServerPipe));
  std::mutex lock;
  std::condition_variable done;
  int finished = 0;
  bool bothSucceeded = true;
  auto onFinished = [&](TZVFMSCommandSocketHandshake* aHandshake) {
    std::lock_guard<std::mutex> guard(lock);
    bothSucceeded = bothSucceeded && aHandshake->Succeeded();
    ++finished;
    // Handed back to its socket: freed once this dispatch has returned.
    aHandshake->Socket()->HandshakeBugFix(aHandshake);
    done.notify_all();
  };
  auto* clientShake = new TZVFMSCommandSocketHandshake(client.get(), &clientIdent);
  auto* serverShake = new TZVFMSCommandSocketHandshake(server.get(), &serverIdent);
  clientShake->fOnFinished = onFinished;
  serverShake->fOnFinished = onFinished;
  client->Start();
  server->Start();
  clientShake->Start();
  std::unique_lock<std::mutex> guard(lock);
  ASSERT_TRUE(done.wait_for(guard, std::chrono::milliseconds(kHangMs), [&] { return finished == 2; }));
  EXPECT_TRUE(bothSucceeded);
  guard.unlock();
  // Each handshake is freed once, after its dispatch or by the socket's
  // destruction, and takes itself off first (leak and sanitizer checks see
  // the rest).
  client.reset();
  server.reset();
  for (const exceptionrecorder::TRecordEntry& entry : exceptionrecorder::Snapshot()) {
    EXPECT_EQ(std::string::npos, platform::Utf16ToUtf8(entry.fValue).find("still handlers")) << platform::Utf16ToUtf8(entry.fValue);
  }
}

}  // namespace

// A server router that finishes a handshake while the thread that started
// the socket has not yet returned from Start still sends the status packet:
// the client becomes ready. (The status was once dropped there because the
// socket did not count as active yet, and the client waited forever.)
namespace started_race {

std::mutex gLock;
std::condition_variable gChanged;
bool gServerAdded = false;  // guarded by gLock

void NoteSocketEvent(void*, TZVFMSCommandSocket*, TZVFMSSocketEventType aType) {
  if (aType != TZVFMSSocketEventType::setAdd) return;
  std::lock_guard<std::mutex> guard(gLock);
  gServerAdded = true;
  gChanged.notify_all();
}

// Holds the service's socket (its id is not 0) inside Start until its router
// has handled the whole handshake and taken the socket in.
void HoldServerStart(TZVFMSCommandSocket* aSocket) {
  if (aSocket->SocketID() == 0) return;
  std::unique_lock<std::mutex> lock(gLock);
  gChanged.wait_for(lock, std::chrono::seconds(10), [] { return gServerAdded; });
}

}  // namespace started_race

TEST(CommandSocketStart, AHandshakeFinishedBeforeStartReturnsStillSendsTheStatus) {
  testsupport::ScriptedServiceLink link("zvf-started");
  const TOnRouterSocketEvent noted(&started_race::NoteSocketEvent, nullptr);
  link.Server()->RegisterSocketEvent(noted);
  TZVFMSCommandSocket::SetStartedHookForTests(&started_race::HoldServerStart);
  const bool ready = link.Connect();
  TZVFMSCommandSocket::SetStartedHookForTests(nullptr);
  link.Server()->UnRegisterSocketEvent(noted);
  {
    std::lock_guard<std::mutex> guard(started_race::gLock);
    EXPECT_TRUE(started_race::gServerAdded);  // the hook held Start until then
  }
  EXPECT_TRUE(ready);
}
