// The handshake in both roles over the real pipe: a server command socket with
// a server handshake, and either a client handshake or a scripted raw client.
#include "zvfmsapi/commands/handshake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "namedpipes/namedpipes.h"
#include "namedpipes/namedpipeserver.h"
#include "platform/platform.h"
#include "support/helper_program.h"
#include "zvfmsapi/commands/sockets/sockets.h"

namespace {

// Bounds every wait in this file; a wait that runs out returns false, so the ASSERT fails rather
// than the test hanging.
constexpr auto kWait = std::chrono::seconds(10);

// Zeroes the whole struct first, then copies 8 bytes, the four UTF-16 characters without the
// terminator. Each call takes a fresh session GUID from NewSessionGuid.
TZVFMSIdentInfo Ident(const char16_t (&aId)[5], uint16_t aMajor, const TGUID& aAppGuid) {
  TZVFMSIdentInfo ident;
  std::memset(&ident, 0, sizeof ident);
  std::memcpy(ident.Id, aId, 8);
  ident.Version = {aMajor, 0, 0, 0};
  ident.AppGUID = aAppGuid;
  ident.Valid = 1;
  ident.SessGUID = NewSessionGuid();
  return ident;
}

// An INIT payload: the magic and protocol version the server checks, a library identity of major 1
// with kZVFMSLibraryGUID, and an app identity with the given id and major and a zero GUID. Each
// refusal case below alters one of these fields.
TZVFMSClientAppIdentInfo Packet(const char16_t (&aAppId)[5], uint16_t aAppMajor) {
  TZVFMSClientAppIdentInfo packet;
  std::memset(&packet, 0, sizeof packet);
  packet.Magic = kZVFMSIdentMagic;
  packet.Version = kZVFMSProtocolVersion;
  packet.LibIdent = Ident(u"FMSL", 1, kZVFMSLibraryGUID);
  packet.AppIdent = Ident(aAppId, aAppMajor, TGUID{});
  return packet;
}

// Everything a socket saw: received commands and the end of the connection.
class TRecorder : public TZVFMSSocketEventHandler {
 public:
  // A command's signature and a copy of its payload bytes.
  struct Received {
    uint32_t code;
    std::vector<uint8_t> payload;
  };
  // Claims every command through aHandled, records it under the lock and wakes any waiter.
  bool ISocketReadComplete(TZVFMSCommandSocket*, TZVFMSCommand* aCommand, bool& aHandled) override {
    aHandled = true;
    std::lock_guard<std::mutex> guard(fLock);
    fReceived.push_back({aCommand->CommandSig(), std::vector<uint8_t>(aCommand->Data(), aCommand->Data() + aCommand->DataSize())});
    fChanged.notify_all();
    return true;
  }
  // True: the socket may write the next queued command. (The default, false,
  // leaves a command queued while the previous write's completion was still
  // pending unwritten until something else wakes the socket.)
  bool ISocketWriteComplete(TZVFMSCommandSocket*, TZVFMSCommand*, bool&) override { return true; }
  // Also wakes WaitForCount, which then stops waiting for commands that can no longer arrive.
  void ISocketDisconnected(TZVFMSCommandSocket*) override {
    std::lock_guard<std::mutex> guard(fLock);
    fDisconnected = true;
    fChanged.notify_all();
  }
  // True only when at least aCount commands have arrived. A disconnect first ends the wait early
  // with false: one command received and then a disconnect, with aCount 2, satisfies the predicate
  // but fails the second test.
  bool WaitForCount(size_t aCount) {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, kWait, [&] { return fReceived.size() >= aCount || fDisconnected; }) &&
           fReceived.size() >= aCount;
  }
  bool WaitDisconnected() {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, kWait, [&] { return fDisconnected; });
  }
  // Returns a copy, so callers can index it without holding fLock.
  std::vector<Received> Snapshot() {
    std::lock_guard<std::mutex> guard(fLock);
    return fReceived;
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<Received> fReceived;  // guarded by fLock
  bool fDisconnected = false;       // guarded by fLock
};

// How a handshake ended, as seen by its events.
struct TOutcome {
  // fOnFinished records whether the handshake succeeded and its fail message; fOnAbort records
  // only that it was aborted. Attach captures this, so a TOutcome must outlive the handshake it
  // watches.
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false, aborted = false, succeeded = false;
  std::string failMessage;
  void Attach(TZVFMSCommandSocketHandshake* aHandshake) {
    aHandshake->fOnFinished = [this](TZVFMSCommandSocketHandshake* h) {
      std::lock_guard<std::mutex> guard(lock);
      finished = true;
      succeeded = h->Succeeded();
      failMessage = h->FailMessage();
      changed.notify_all();
    };
    aHandshake->fOnAbort = [this](TZVFMSCommandSocketHandshake*) {
      std::lock_guard<std::mutex> guard(lock);
      aborted = true;
      changed.notify_all();
    };
  }
  // Returns once either event has fired, or false after kWait.
  bool Wait() {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, kWait, [this] { return finished || aborted; });
  }
};

// Each SetUp starts a server on a fresh pipe name that wraps every accepted pipe in a command
// socket carrying either a server handshake or, when fRawServer is set, fServerRecorder. Tests
// that change fRawServer or fPolicy call TearDown and SetUp to rebuild it.
class HandshakeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The library and app identities are set through static members and only when none is set yet,
    // so SetUp, which runs again for every table row, sets them once.
    if (!TZVFMSCommandSocketHandshake::LibIdentSet()) {
      TZVFMSCommandSocketHandshake::SetLibIdent(Ident(u"FMSL", 1, kZVFMSLibraryGUID));
      TZVFMSCommandSocketHandshake::SetAppIdent(Ident(u"TEST", 1, TGUID{}));
    }
    // A new name on every SetUp keeps a rebuilt server apart from the previous pipe.
    fName = platform::Utf8ToUtf16(testsupport::UniqueName("zvf-handshake"));
    if (fRawServer) {
      // Made before the server exists so the accept callback can attach it; fRecorders keeps every
      // recorder until the fixture ends, across rebuilds as well.
      fServerRecorder = new TRecorder();
      fRecorders.emplace_back(fServerRecorder);
    }
    fServer = std::make_unique<TNamedPipeServer>(fName, [this](std::unique_ptr<TNamedPipeSocket> aPipe) {
      auto socket = TThreadEx::Create<TZVFMSCommandSocket>(1u, std::move(aPipe));
      if (fRawServer) {
        socket->AddHandler(fServerRecorder);
      } else {
        // The handshake is attached to fServerOutcome before the socket starts, so none of its
        // events is missed. fPolicy is read at accept time, so it applies to connections accepted
        // after it is set.
        auto* handshake = new TZVFMSCommandSocketHandshake(socket.get());
        fServerOutcome.Attach(handshake);
        handshake->fServerPolicy = fPolicy;
      }
      // Kept before it starts: its handshake may finish (and the test look at
      // the socket) before Start returns.
      TZVFMSCommandSocket* started = socket.get();
      {
        std::lock_guard<std::mutex> guard(fLock);
        fServerSocket = std::move(socket);
      }
      started->Start();
    });
  }
  // Closes the client first, then stops the server, then drops the accepted socket under fLock,
  // which the accept callback writes. Resetting empty pointers is harmless, so the table loops can
  // call it again.
  void TearDown() override {
    fClientSocket.reset();
    fServer.reset();
    std::lock_guard<std::mutex> guard(fLock);
    fServerSocket.reset();
  }

  // EXPECT rather than ASSERT: a failed connect is reported and a socket is still returned.
  std::unique_ptr<TZVFMSCommandSocket> ConnectClient() {
    auto pipe = std::make_unique<TNamedPipeClientSocket>();
    EXPECT_TRUE(pipe->Connect(fName));
    return TThreadEx::Create<TZVFMSCommandSocket>(0u, std::move(pipe));
  }
  // A client with a recorder instead of a handshake: the test speaks itself.
  TRecorder* ConnectRaw() {
    fClientSocket = ConnectClient();
    auto* recorder = new TRecorder();
    fRecorders.emplace_back(recorder);
    fClientSocket->AddHandler(recorder);
    fClientSocket->Start();
    return recorder;
  }
  // The scripted service's side (fRawServer): sent on the accepted socket.
  void SendFromServer(uint32_t aCode, const void* aPayload, uint32_t aSize) {
    // Create hands this function a reference, dropped by _Release after the send. Needs an
    // accepted connection; the callers wait for the client's INIT first, which ensures
    // fServerSocket is set.
    TZVFMSCommand* command = TZVFMSCommand::CreateCopyBuffer(aPayload, aSize);
    {
      std::lock_guard<std::mutex> guard(fLock);
      fServerSocket->SendCommandEx(aCode, command);
    }
    command->_Release();
  }
  void SendRaw(uint32_t aCode, const void* aPayload, uint32_t aSize) {
    TZVFMSCommand* command = TZVFMSCommand::CreateCopyBuffer(aPayload, aSize);
    fClientSocket->SendCommandEx(aCode, command);
    command->_Release();
  }
  // The fail code of the HSFL the raw client received, or -1.
  static int FailCode(TRecorder& aRecorder) {
    for (const auto& r : aRecorder.Snapshot()) {
      if (r.code == kCmdHsfl && r.payload.size() == kFailSize) return r.payload[0];
    }
    return -1;
  }

  std::u16string fName;
  std::function<uint8_t(const TZVFMSClientAppIdentInfo&)> fPolicy;
  TOutcome fServerOutcome;
  TOutcome fClientOutcome;  // outlives the client socket (reset in TearDown)
  std::vector<std::unique_ptr<TOutcome>> fClientOutcomes;  // as fClientOutcome
  std::unique_ptr<TNamedPipeServer> fServer;
  std::mutex fLock;
  std::unique_ptr<TZVFMSCommandSocket> fServerSocket;  // guarded by fLock
  std::unique_ptr<TZVFMSCommandSocket> fClientSocket;
  std::vector<std::unique_ptr<TRecorder>> fRecorders;
  bool fRawServer = false;               // the server socket gets fServerRecorder, not a handshake
  TRecorder* fServerRecorder = nullptr;  // owned by fRecorders
};

TEST_F(HandshakeTest, ClientAndServerCompleteForTheFontManagerAtMajor11) {
  TZVFMSClientAppIdentInfo ident = Packet(u"KMCL", 11);
  fClientSocket = ConnectClient();
  auto* handshake = new TZVFMSCommandSocketHandshake(fClientSocket.get(), &ident);
  TOutcome& client = fClientOutcome;
  client.Attach(handshake);
  fClientSocket->Start();
  handshake->Start();
  ASSERT_TRUE(client.Wait());
  EXPECT_TRUE(client.succeeded);
  ASSERT_TRUE(fServerOutcome.Wait());
  EXPECT_TRUE(fServerOutcome.succeeded);
  // fServerSocket is written on the server's accept thread, so it is read under fLock.
  std::lock_guard<std::mutex> guard(fLock);
  EXPECT_EQ(TZVFMSClientType::sctTyphora, fServerSocket->ClientType());
}

TEST_F(HandshakeTest, RefusalsSendTheirFailCodeThenClose) {
  const TZVFMSClientAppIdentInfo tooNew = Packet(u"KMCL", 12);
  const TZVFMSClientAppIdentInfo tooOld = Packet(u"KMCL", 10);
  const TZVFMSClientAppIdentInfo otherApp = Packet(u"IDPL", 99);  // any version is fine for others
  TZVFMSClientAppIdentInfo badMagic = Packet(u"KMCL", 11);
  badMagic.Magic = 0x12345678;
  TZVFMSClientAppIdentInfo newerProtocol = Packet(u"KMCL", 11);
  newerProtocol.Version = kZVFMSProtocolVersion + 1;
  TZVFMSClientAppIdentInfo wrongLibrary = Packet(u"KMCL", 11);
  wrongLibrary.LibIdent.AppGUID = TGUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const TZVFMSClientAppIdentInfo accepted = Packet(u"KMCL", 11);
  // A HAND whose contents do not matter here, only its size and whether INIT came before it.
  const auto hand = BuildHand(1, TGUID{});
  const struct {
    const char* name;
    bool initFirst;  // an accepted INIT (answered with IDEN and CHAL) goes first
    uint32_t code;
    const void* payload;
    uint32_t size;
    // Sizes pair with codes: the "365 bytes" row is one byte short of the packet and gets code 1,
    // as do both HAND rows of the wrong size.
    int failCode;  // -1: accepted (answered with IDEN and CHAL)
  } cases[] = {
      {"major 12", false, kCmdInit, &tooNew, sizeof tooNew, 3},
      {"major 10", false, kCmdInit, &tooOld, sizeof tooOld, 4},
      {"365 bytes", false, kCmdInit, &tooNew, 365, 1},
      {"bad magic", false, kCmdInit, &badMagic, sizeof badMagic, 2},
      {"newer protocol", false, kCmdInit, &newerProtocol, sizeof newerProtocol, 3},
      {"wrong library", false, kCmdInit, &wrongLibrary, sizeof wrongLibrary, 5},
      {"plug-in, any version", false, kCmdInit, &otherApp, sizeof otherApp, -1},
      {"HAND before INIT", false, kCmdHand, hand.data(), kHandSize, 8},
      {"unknown command", false, MakeSignature("WHAT"), hand.data(), kHandSize, 9},
      {"HAND of 19 bytes", true, kCmdHand, hand.data(), kHandSize - 1, 1},
      {"HAND of 21 bytes", true, kCmdHand, &accepted, kHandSize + 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    [&] {  // a failing row stops there; the next row runs all the same
      // A fresh pipe and server for each row; fRawServer stays false, so the server runs a real
      // handshake.
      TearDown();
      SetUp();
      TRecorder* recorder = ConnectRaw();
      if (c.initFirst) {
        SendRaw(kCmdInit, &accepted, sizeof accepted);
        // IDEN and CHAL, the two answers to an accepted INIT, arrive before the row's command is
        // sent, so that command meets the state after INIT.
        ASSERT_TRUE(recorder->WaitForCount(2));
      }
      // The 21-byte HAND row reads from accepted, a buffer longer than 21 bytes.
      SendRaw(c.code, c.payload, c.size);
      if (c.failCode < 0) {
        ASSERT_TRUE(recorder->WaitForCount(2));
        // An accepted INIT is answered in order: IDEN first, then CHAL.
        EXPECT_EQ(kCmdIden, recorder->Snapshot()[0].code);
        EXPECT_EQ(kCmdChal, recorder->Snapshot()[1].code);
      } else {
        // The server sends its HSFL before it closes, so once the disconnect is seen the fail code
        // has been recorded.
        ASSERT_TRUE(recorder->WaitDisconnected());
        EXPECT_EQ(c.failCode, FailCode(*recorder));
      }
    }();
  }
}

// The client's refusals: a scripted service answers INIT with an IDEN or a
// CHAL of the wrong size; the client sends HSFL code 1 and closes, and its
// handshake ends by the connection's loss.
TEST_F(HandshakeTest, ClientRefusesAnswersOfTheWrongSize) {
  // The scripted service's IDEN payload, built the way a client's is but with id "ZVFS"; the IDEN
  // rows make it one byte short or long of sizeof server.
  const TZVFMSClientAppIdentInfo server = Packet(u"ZVFS", 1);
  // A valid challenge carrying the service's session GUID; the CHAL rows send it one byte short or
  // long.
  const auto challenge = BuildChallenge({1, server.LibIdent.SessGUID, TGUID{}, TGUID{}});
  const struct {
    const char* name;
    uint32_t idenSize;
    uint32_t chalSize;  // 0: no CHAL is sent
  } cases[] = {
      {"IDEN of 365 bytes", sizeof server - 1, 0},
      {"IDEN of 367 bytes", sizeof server + 1, 0},
      {"CHAL of 107 bytes", sizeof server, kChallengeSize - 1},
      {"CHAL of 109 bytes", sizeof server, kChallengeSize + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    [&] {  // a failing row stops there; the next row runs all the same
      TearDown();
      // Set between TearDown and SetUp so the rebuilt server records rather than handshakes; it
      // stays set for the later rows.
      fRawServer = true;
      SetUp();
      TZVFMSClientAppIdentInfo ident = Packet(u"KMCL", 11);
      fClientSocket = ConnectClient();
      auto* handshake = new TZVFMSCommandSocketHandshake(fClientSocket.get(), &ident);
      // Each row keeps its own outcome in fClientOutcomes, because the handshake's callbacks
      // capture it and may fire after the row ends.
      TOutcome& client = *fClientOutcomes.emplace_back(std::make_unique<TOutcome>());
      client.Attach(handshake);
      fClientSocket->Start();
      handshake->Start();
      // Seeing INIT also means the connection was accepted, so fServerSocket is set before
      // SendFromServer uses it.
      ASSERT_TRUE(fServerRecorder->WaitForCount(1));
      EXPECT_EQ(kCmdInit, fServerRecorder->Snapshot()[0].code);
      std::vector<uint8_t> iden(c.idenSize, 0);
      // A short IDEN cuts server off; a long one adds zero bytes after it.
      std::memcpy(iden.data(), &server, std::min<size_t>(iden.size(), sizeof server));
      SendFromServer(kCmdIden, iden.data(), c.idenSize);
      if (c.chalSize != 0) {
        std::vector<uint8_t> chal(c.chalSize, 0);
        std::memcpy(chal.data(), challenge.data(), std::min<size_t>(chal.size(), challenge.size()));
        SendFromServer(kCmdChal, chal.data(), c.chalSize);
      }
      ASSERT_TRUE(fServerRecorder->WaitDisconnected());
      EXPECT_EQ(1, FailCode(*fServerRecorder));
      // The client sent nothing after its refusal: no HAND ever followed the bad IDEN or CHAL.
      EXPECT_EQ(2u, fServerRecorder->Snapshot().size()) << "only INIT and HSFL were sent";
      ASSERT_TRUE(client.Wait());
      EXPECT_TRUE(client.aborted);
      EXPECT_FALSE(client.succeeded);
    }();
  }
}

TEST_F(HandshakeTest, SecondInitIsAProtocolError) {
  const TZVFMSClientAppIdentInfo ident = Packet(u"KMCL", 11);
  TRecorder* recorder = ConnectRaw();
  SendRaw(kCmdInit, &ident, sizeof ident);
  ASSERT_TRUE(recorder->WaitForCount(2));
  // A second INIT after an accepted one is refused with code 8, the same as HAND before INIT.
  SendRaw(kCmdInit, &ident, sizeof ident);
  ASSERT_TRUE(recorder->WaitDisconnected());
  EXPECT_EQ(8, FailCode(*recorder));
}

TEST_F(HandshakeTest, AnswerWithOneFlippedBitClosesWithoutFail) {
  const TZVFMSClientAppIdentInfo ident = Packet(u"KMCL", 11);
  TRecorder* recorder = ConnectRaw();
  SendRaw(kCmdInit, &ident, sizeof ident);
  ASSERT_TRUE(recorder->WaitForCount(2));
  TZVFMSClientAppIdentInfo server;
  // The server's IDEN carries its session GUID; one flipped bit of it makes a HAND the server does
  // not match.
  std::memcpy(&server, recorder->Snapshot()[0].payload.data(), sizeof server);
  TGUID guid = server.LibIdent.SessGUID;
  guid.D4[3] ^= 0x10;
  const auto hand = BuildHand(1, guid);
  SendRaw(kCmdHand, hand.data(), kHandSize);
  ASSERT_TRUE(recorder->WaitDisconnected());
  // The server closes without an HSFL, and its handshake never reports finished.
  EXPECT_EQ(-1, FailCode(*recorder));
  std::lock_guard<std::mutex> guard(fServerOutcome.lock);
  EXPECT_FALSE(fServerOutcome.finished);
}

TEST_F(HandshakeTest, ServiceRefusalReachesTheClientWithItsText) {
  // Every client is refused with this code, whatever its identity; the rebuild below makes the new
  // server accept with this policy.
  fPolicy = [](const TZVFMSClientAppIdentInfo&) { return static_cast<uint8_t>(TZVFMSHandshakeFailCode::hsfcUnknownReadMsg); };
  TearDown();
  SetUp();
  TZVFMSClientAppIdentInfo ident = Packet(u"KMCL", 11);
  fClientSocket = ConnectClient();
  auto* handshake = new TZVFMSCommandSocketHandshake(fClientSocket.get(), &ident);
  TOutcome& client = fClientOutcome;
  client.Attach(handshake);
  fClientSocket->Start();
  handshake->Start();
  ASSERT_TRUE(client.Wait());
  EXPECT_TRUE(client.finished);
  EXPECT_FALSE(client.succeeded);
  // The client finishes rather than aborts, and the message carries the service's own text.
  EXPECT_EQ("Handshake error: Refused by the service", client.failMessage);
}

}  // namespace
