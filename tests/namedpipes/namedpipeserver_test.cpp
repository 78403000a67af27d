// The serving end: clients are accepted on the server's thread and handed out
// as sockets; one instance keeps listening.
#include "namedpipes/namedpipeserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr uint32_t kHangMs = 20000;

std::u16string UniquePipeName(const char* aTag) {
  static std::atomic<int> counter{0};
  return platform::Utf8ToUtf16("zvf-nps-" + std::to_string(platform::CurrentProcessId()) + "-" +
                               std::to_string(++counter) + "-" + std::string(aTag).substr(0, 24));
}

// Collects the sockets a server hands out.
class AcceptedSockets {
 public:
  TNamedPipeAcceptEvent Receiver() {
    return [this](std::unique_ptr<TNamedPipeSocket> aSocket) {
      std::lock_guard<std::mutex> guard(fLock);
      fSockets.push_back(std::move(aSocket));
      fChanged.notify_all();
    };
  }
  std::unique_ptr<TNamedPipeSocket> Take() {
    std::unique_lock<std::mutex> guard(fLock);
    if (!fChanged.wait_for(guard, std::chrono::milliseconds(kHangMs), [this] { return !fSockets.empty(); })) return nullptr;
    std::unique_ptr<TNamedPipeSocket> socket = std::move(fSockets.front());
    fSockets.pop_front();
    return socket;
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  std::deque<std::unique_ptr<TNamedPipeSocket>> fSockets;  // fLock
};

// Sends one byte from aFrom and reads it on aTo (each on this thread).
void ExpectConnected(TNamedPipeSocket& aFrom, TNamedPipeSocket& aTo, uint8_t aValue) {
  aTo.ReadNP(16);
  aFrom.WriteNP(&aValue, 1);
  ASSERT_TRUE(aFrom.WriteStatus().OpCompleted().WaitFor(kHangMs));
  aFrom.UpdateWriteResult();
  ASSERT_TRUE(aFrom.WriteStatus().Result()) << aFrom.SocketError();
  ASSERT_TRUE(aTo.ReadStatus().OpCompleted().WaitFor(kHangMs));
  aTo.UpdateReadResult();
  ASSERT_TRUE(aTo.ReadStatus().Result()) << aTo.SocketError();
  ASSERT_EQ(1u, aTo.ReadStatus().BytesTransferred());
  EXPECT_EQ(aValue, *static_cast<const uint8_t*>(aTo.ReadStatus().Buffer()));
}

// Connects aClient to aServer's pipe, waiting while every instance is busy.
// A server that is replacing an instance may for a moment have none, and then
// Windows answers a wait at once: nothing can be waited on, so the loop paces
// itself.
bool ConnectWhenFree(TNamedPipeClientSocket& aClient, const std::u16string& aName, const TNamedPipeServer& aServer) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (aClient.Connect(aName)) return true;
    if (platform::PipeWaitForInstance(aServer.PipePath(), 1000) == platform::kErrorFileNotFound) platform::SleepMs(50);
  }
  return false;
}

TEST(NamedPipeServer, HandsOutEveryClientAndKeepsListening) {
  AcceptedSockets accepted;
  const std::u16string name = UniquePipeName("many");
  TNamedPipeServer server(name, accepted.Receiver());
  EXPECT_EQ(u"\\\\.\\pipe\\" + name, server.PipePath());
  // Three clients at once: each connects while the earlier ones stay open.
  std::vector<std::unique_ptr<TNamedPipeClientSocket>> clients;
  std::vector<std::unique_ptr<TNamedPipeSocket>> ends;
  for (uint8_t i = 0; i < 3; ++i) {
    auto client = std::make_unique<TNamedPipeClientSocket>();
    // A client may come between an accept and the next instance.
    ASSERT_TRUE(ConnectWhenFree(*client, name, server)) << client->LastOpenError();
    std::unique_ptr<TNamedPipeSocket> end = accepted.Take();
    ASSERT_NE(nullptr, end);
    EXPECT_TRUE(end->Connected());
    clients.push_back(std::move(client));
    ends.push_back(std::move(end));
  }
  EXPECT_EQ(3u, server.AcceptedCount());
  // Each pair is its own connection, both ways.
  for (uint8_t i = 0; i < 3; ++i) {
    ExpectConnected(*clients[i], *ends[i], static_cast<uint8_t>(10 + i));
    ExpectConnected(*ends[i], *clients[i], static_cast<uint8_t>(20 + i));
  }
}

TEST(NamedPipeServer, HandedOutConnectionOutlivesTheServer) {
  AcceptedSockets accepted;
  const std::u16string name = UniquePipeName("outlive");
  auto server = std::make_unique<TNamedPipeServer>(name, accepted.Receiver());
  TNamedPipeClientSocket client;
  ASSERT_TRUE(client.Connect(name));
  std::unique_ptr<TNamedPipeSocket> end = accepted.Take();
  ASSERT_NE(nullptr, end);
  server.reset();
  ExpectConnected(client, *end, 7);
  // Nobody serves the name any more.
  TNamedPipeClientSocket late;
  EXPECT_FALSE(late.Connect(name));
}

TEST(NamedPipeServer, InstanceLimitIsWaitedOut) {
  AcceptedSockets accepted;
  const std::u16string name = UniquePipeName("limit");
  TNamedPipeServerOptions options;
  options.fMaxInstances = 1;
  TNamedPipeServer server(name, accepted.Receiver(), options);
  TNamedPipeClientSocket first;
  ASSERT_TRUE(first.Connect(name));
  std::unique_ptr<TNamedPipeSocket> firstEnd = accepted.Take();
  ASSERT_NE(nullptr, firstEnd);
  // The only instance is taken: nobody else gets in until it is closed.
  TNamedPipeClientSocket second;
  EXPECT_FALSE(second.Connect(name));
  EXPECT_EQ(platform::kErrorPipeBusy, second.LastOpenError());
  firstEnd.reset();
  // The server notices the free slot on its next retry.
  ASSERT_TRUE(ConnectWhenFree(second, name, server)) << second.LastOpenError();
  std::unique_ptr<TNamedPipeSocket> secondEnd = accepted.Take();
  ASSERT_NE(nullptr, secondEnd);
  ExpectConnected(second, *secondEnd, 3);
}

TEST(NamedPipeServer, BadNameRaises) {
  AcceptedSockets accepted;
  EXPECT_THROW(TNamedPipeServer(u"", accepted.Receiver()), ENamedPipeServerException);
  EXPECT_THROW(TNamedPipeServer(u"a\\b", accepted.Receiver()), ENamedPipeServerException);
}

TEST(NamedPipeServer, ReceiverFailureDoesNotStopTheServer) {
  std::atomic<int> calls{0};
  AcceptedSockets accepted;
  TNamedPipeAcceptEvent keep = accepted.Receiver();
  const std::u16string name = UniquePipeName("throws");
  TNamedPipeServer server(name, [&](std::unique_ptr<TNamedPipeSocket> aSocket) {
    if (calls.fetch_add(1) == 0) throw Exception("receiver refuses");
    keep(std::move(aSocket));
  });
  TNamedPipeClientSocket refused;
  ASSERT_TRUE(refused.Connect(name));
  TNamedPipeClientSocket taken;
  ASSERT_TRUE(ConnectWhenFree(taken, name, server));
  std::unique_ptr<TNamedPipeSocket> end = accepted.Take();
  ASSERT_NE(nullptr, end);
  ExpectConnected(taken, *end, 9);
  // The refused connection went with the receiver's failure: its client's
  // read ends (the pipe was closed) instead of waiting for a message.
  refused.ReadNP(16);
  ASSERT_TRUE(refused.ReadStatus().OpCompleted().WaitFor(kHangMs)) << "the refused connection is still open";
  refused.UpdateReadResult();
  EXPECT_FALSE(refused.ReadStatus().Result());
  refused.Disconnect();
}

}  // namespace
