// Message-mode pipes of the platform layer: a server instance and a client in
// one process, over the build's real pipe (Win32 named pipe / Unix socket).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe.h"
#include "platform/platform.h"

namespace {

using namespace platform;

// A bound for waits that must end; reaching it means the code hangs.
constexpr uint32_t kHangMs = 20000;

#ifdef _WIN32
constexpr bool kPosix = false;
#else
constexpr bool kPosix = true;
#endif

// Pipe names are per process and per test: test programs share one wine
// prefix and one runtime directory.
std::u16string UniquePipePath(const char* aTag) {
  static std::atomic<int> counter{0};
  // Short: on POSIX the name becomes part of a socket path (108 bytes at most).
  std::string name = "zvf-pipe-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(++counter) + "-" +
                     std::string(aTag).substr(0, 32);
  std::replace(name.begin(), name.end(), '/', '-');  // parameterised test names
  return u"\\\\.\\pipe\\" + Utf8ToUtf16(name);
}

std::vector<uint8_t> Pattern(size_t aSize, uint8_t aSeed) {
  std::vector<uint8_t> bytes(aSize);
  for (size_t i = 0; i < aSize; ++i) bytes[i] = static_cast<uint8_t>(aSeed + i * 7 + (i >> 8));
  return bytes;
}

struct Event {
  Event() : handle(EventCreate(false, false)) {}
  ~Event() { HandleClose(handle); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  Handle handle;
};

// An end that is closed when the test leaves, also on a failed assertion.
struct End {
  End() = default;
  explicit End(PipeEnd* aPipe) : pipe(aPipe) {}
  ~End() { PipeClose(pipe); }
  End(const End&) = delete;
  End& operator=(const End&) = delete;
  void Close() {
    PipeClose(pipe);
    pipe = nullptr;
  }
  PipeEnd* pipe = nullptr;
  Event readDone;
  Event writeDone;
  Event connected;
};

// A Start function's answer says the operation is outstanding (its event
// will be signalled and its result must be collected).
bool Outstanding(uint32_t aStarted) {
  return aStarted == kErrorSuccess || aStarted == kErrorMoreData || aStarted == kErrorIoPending;
}

// Waits for an operation's event, then collects its result.
template <class Collect>
PipeIoResult Finish(Handle aEvent, Collect aCollect) {
  EXPECT_EQ(kWaitObject0, WaitOne(aEvent, kHangMs));
  return aCollect();
}

PipeIoResult Read(End& aEnd, void* aBuffer, uint32_t aSize) {
  const uint32_t started = PipeReadStart(aEnd.pipe, aBuffer, aSize, aEnd.readDone.handle);
  if (!Outstanding(started)) return {started, 0};
  return Finish(aEnd.readDone.handle, [&] { return PipeReadResult(aEnd.pipe, false); });
}

// Reads one whole message the way the library does: one read, and on
// more-data exactly the rest that PipePeek reports.
std::vector<uint8_t> ReadMessage(End& aEnd, uint32_t aFirstSize = 0x10000) {
  std::vector<uint8_t> message(aFirstSize);
  PipeIoResult result = Read(aEnd, message.data(), aFirstSize);
  uint32_t have = result.bytes;
  while (result.error == kErrorMoreData) {
    const PipePeekResult peek = PipePeek(aEnd.pipe);
    EXPECT_EQ(kErrorSuccess, peek.error);
    EXPECT_GT(peek.bytesLeftThisMessage, 0u);
    message.resize(have + peek.bytesLeftThisMessage);
    result = Read(aEnd, message.data() + have, peek.bytesLeftThisMessage);
    have += result.bytes;
  }
  EXPECT_EQ(kErrorSuccess, result.error);
  message.resize(have);
  return message;
}

uint32_t WriteStart(End& aEnd, const std::vector<uint8_t>& aMessage) {
  return PipeWriteStart(aEnd.pipe, aMessage.data(), static_cast<uint32_t>(aMessage.size()), aEnd.writeDone.handle);
}

PipeIoResult WriteFinish(End& aEnd) {
  return Finish(aEnd.writeDone.handle, [&] { return PipeWriteResult(aEnd.pipe, false); });
}

class PipeTest : public testing::Test {
 protected:
  // Creates a server instance of fPath and starts waiting for a client.
  void CreateServer(End& aServer, const PipeServerOptions& aOptions = {}) {
    const PipeOpenResult created = PipeCreateInstance(fPath, aOptions);
    ASSERT_EQ(kErrorSuccess, created.error);
    aServer.pipe = created.pipe;
    const uint32_t started = PipeConnectStart(aServer.pipe, aServer.connected.handle);
    ASSERT_TRUE(started == kErrorIoPending || started == kErrorSuccess) << started;
  }

  void OpenClient(End& aClient) {
    const PipeOpenResult opened = PipeOpen(fPath);
    ASSERT_EQ(kErrorSuccess, opened.error);
    aClient.pipe = opened.pipe;
  }

  static void AwaitClient(End& aServer) {
    const PipeIoResult connected = Finish(aServer.connected.handle, [&] { return PipeConnectResult(aServer.pipe, false); });
    ASSERT_EQ(kErrorSuccess, connected.error);
  }

  // fServer and fClient connected to each other.
  void Connect() {
    ASSERT_NO_FATAL_FAILURE(CreateServer(fServer));
    ASSERT_NO_FATAL_FAILURE(OpenClient(fClient));
    ASSERT_NO_FATAL_FAILURE(AwaitClient(fServer));
  }

  std::u16string fPath = UniquePipePath(testing::UnitTest::GetInstance()->current_test_info()->name());
  End fServer;
  End fClient;
};

TEST_F(PipeTest, MessagesKeepTheirBoundariesBothWays) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const std::vector<size_t> sizes = {1, 68, 4999, 0, 300000};
  for (const bool fromClient : {true, false}) {
    End& writer = fromClient ? fClient : fServer;
    End& reader = fromClient ? fServer : fClient;
    std::vector<std::vector<uint8_t>> sent;
    for (size_t i = 0; i < sizes.size(); ++i) sent.push_back(Pattern(sizes[i], static_cast<uint8_t>(i)));
    // All but the last are in the pipe together before the first read; the
    // last is too big for the pipe's buffer and completes while we read.
    for (size_t i = 0; i + 1 < sent.size(); ++i) {
      const uint32_t started = WriteStart(writer, sent[i]);
      ASSERT_TRUE(Outstanding(started)) << started;
      const PipeIoResult written = WriteFinish(writer);
      ASSERT_EQ(kErrorSuccess, written.error);
      EXPECT_EQ(sent[i].size(), written.bytes);
    }
    const uint32_t started = WriteStart(writer, sent.back());
    ASSERT_TRUE(Outstanding(started)) << started;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i], ReadMessage(reader, 0x100000)) << "message " << i << (fromClient ? " from client" : " from server");
    }
    const PipeIoResult written = WriteFinish(writer);
    EXPECT_EQ(kErrorSuccess, written.error);
    EXPECT_EQ(sent.back().size(), written.bytes);
  }
}

// With quiet completions a write that ends at once leaves its event alone
// (the owner collects it without waiting); a read that has to wait still
// signals. (Reads that end at once: PipeWireTest, where the peer decides
// what is there.)
TEST_F(PipeTest, QuietCompletionsSignalOnlyWhatHadToWait) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  PipeQuietCompletions(fClient.pipe);
  PipeQuietCompletions(fServer.pipe);
  std::vector<uint8_t> buffer(200);
  ASSERT_EQ(kErrorIoPending, PipeReadStart(fServer.pipe, buffer.data(), 200, fServer.readDone.handle));
  const std::vector<uint8_t> message = Pattern(100, 3);
  ASSERT_EQ(kErrorSuccess, WriteStart(fClient, message));
  EXPECT_EQ(kWaitTimeout, WaitOne(fClient.writeDone.handle, 0));
  const PipeIoResult written = PipeWriteResult(fClient.pipe, false);
  EXPECT_EQ(kErrorSuccess, written.error);
  EXPECT_EQ(100u, written.bytes);
  const PipeIoResult waited = Finish(fServer.readDone.handle, [&] { return PipeReadResult(fServer.pipe, false); });
  ASSERT_EQ(kErrorSuccess, waited.error);
  EXPECT_EQ(message, std::vector<uint8_t>(buffer.begin(), buffer.begin() + waited.bytes));
}

TEST_F(PipeTest, MessageLargerThanTheBufferComesInPiecesWithMoreData) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const std::vector<uint8_t> message = Pattern(200000, 3);
  for (const uint32_t piece : {4096u, 65536u, 199999u}) {
    SCOPED_TRACE(piece);
    const uint32_t started = WriteStart(fClient, message);
    ASSERT_TRUE(Outstanding(started)) << started;
    std::vector<uint8_t> received;
    for (;;) {
      std::vector<uint8_t> buffer(piece);
      const PipeIoResult result = Read(fServer, buffer.data(), piece);
      received.insert(received.end(), buffer.begin(), buffer.begin() + result.bytes);
      const uint32_t left = static_cast<uint32_t>(message.size() - received.size());
      if (left == 0) {
        EXPECT_EQ(kErrorSuccess, result.error);
        break;
      }
      ASSERT_EQ(kErrorMoreData, result.error);
      EXPECT_EQ(piece, result.bytes);
      // What is left of this message is known before it is read.
      EXPECT_EQ(left, PipePeek(fServer.pipe).bytesLeftThisMessage);
    }
    EXPECT_EQ(message, received);
    EXPECT_EQ(kErrorSuccess, WriteFinish(fClient).error);
    const PipePeekResult idle = PipePeek(fServer.pipe);
    EXPECT_EQ(kErrorSuccess, idle.error);
    EXPECT_EQ(0u, idle.bytesAvailable);
    EXPECT_EQ(0u, idle.bytesLeftThisMessage);
  }
}

TEST_F(PipeTest, SeveralInstancesServeSeveralClientsAndBusyClientsWait) {
  constexpr int kInstances = 3;
  PipeServerOptions options;
  options.maxInstances = kInstances;
  End servers[kInstances];
  options.firstInstance = true;
  ASSERT_NO_FATAL_FAILURE(CreateServer(servers[0], options));
  if (kPosix) {
    // Windows answers the same; wine 8 ignores FILE_FLAG_FIRST_PIPE_INSTANCE.
    EXPECT_EQ(kErrorAccessDenied, PipeCreateInstance(fPath, options).error);
  }
  options.firstInstance = false;
  for (int i = 1; i < kInstances; ++i) ASSERT_NO_FATAL_FAILURE(CreateServer(servers[i], options));
  EXPECT_EQ(kErrorPipeBusy, PipeCreateInstance(fPath, options).error);

  End clients[kInstances];
  for (End& client : clients) ASSERT_NO_FATAL_FAILURE(OpenClient(client));
  for (End& server : servers) ASSERT_NO_FATAL_FAILURE(AwaitClient(server));

  // Each client says who it is; each instance echoes what it got, so every
  // client must hear its own words back.
  std::set<std::vector<uint8_t>> heard;
  for (int i = 0; i < kInstances; ++i) {
    const uint32_t started = WriteStart(clients[i], Pattern(10 + i, static_cast<uint8_t>(i)));
    ASSERT_TRUE(Outstanding(started));
    ASSERT_EQ(kErrorSuccess, WriteFinish(clients[i]).error);
  }
  for (End& server : servers) {
    const std::vector<uint8_t> words = ReadMessage(server);
    heard.insert(words);
    const uint32_t started = WriteStart(server, words);
    ASSERT_TRUE(Outstanding(started));
    ASSERT_EQ(kErrorSuccess, WriteFinish(server).error);
  }
  EXPECT_EQ(static_cast<size_t>(kInstances), heard.size());
  for (int i = 0; i < kInstances; ++i) EXPECT_EQ(Pattern(10 + i, static_cast<uint8_t>(i)), ReadMessage(clients[i]));

  // Every instance has a client: the next one is told so, and can wait.
  EXPECT_EQ(kErrorPipeBusy, PipeOpen(fPath).error);
  EXPECT_EQ(kErrorSemTimeout, PipeWaitForInstance(fPath, 1));
  std::future<uint32_t> waiter = std::async(std::launch::async, [this] {
    return PipeWaitForInstance(fPath, kPipeWaitForever);
  });
  clients[1].Close();
  ASSERT_EQ(kErrorSuccess, PipeDisconnect(servers[1].pipe));
  const uint32_t restarted = PipeConnectStart(servers[1].pipe, servers[1].connected.handle);
  ASSERT_TRUE(restarted == kErrorIoPending || restarted == kErrorSuccess) << restarted;
  EXPECT_EQ(kErrorSuccess, waiter.get());
  End late;
  ASSERT_NO_FATAL_FAILURE(OpenClient(late));
  ASSERT_NO_FATAL_FAILURE(AwaitClient(servers[1]));
}

TEST_F(PipeTest, MissingPipeIsFileNotFound) {
  EXPECT_EQ(kErrorFileNotFound, PipeOpen(fPath).error);
  EXPECT_EQ(kErrorFileNotFound, PipeWaitForInstance(fPath, 1));
  // Gone again once its last instance is closed.
  End server;
  ASSERT_NO_FATAL_FAILURE(CreateServer(server));
  server.Close();
  EXPECT_EQ(kErrorFileNotFound, PipeOpen(fPath).error);
}

TEST_F(PipeTest, PeerProcessIdIsOurProcessOnBothEnds) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const PipeProcessIdResult server = PipePeerProcessId(fClient.pipe);
  ASSERT_EQ(kErrorSuccess, server.error);
  EXPECT_EQ(CurrentProcessId(), server.processId);
  const PipeProcessIdResult client = PipePeerProcessId(fServer.pipe);
  ASSERT_EQ(kErrorSuccess, client.error);
  EXPECT_EQ(CurrentProcessId(), client.processId);
}

TEST_F(PipeTest, PeerCloseEndsAPendingReadWithBrokenPipe) {
  for (const bool serverCloses : {false, true}) {
    SCOPED_TRACE(serverCloses ? "server closes" : "client closes");
    fPath = UniquePipePath(serverCloses ? "server-closes" : "client-closes");
    End server;
    End client;
    ASSERT_NO_FATAL_FAILURE(CreateServer(server));
    ASSERT_NO_FATAL_FAILURE(OpenClient(client));
    ASSERT_NO_FATAL_FAILURE(AwaitClient(server));
    End& closing = serverCloses ? server : client;
    End& staying = serverCloses ? client : server;
    uint8_t buffer[64];
    ASSERT_EQ(kErrorIoPending, PipeReadStart(staying.pipe, buffer, sizeof buffer, staying.readDone.handle));
    EXPECT_EQ(kErrorIoIncomplete, PipeReadResult(staying.pipe, false).error);
    closing.Close();
    const PipeIoResult read = Finish(staying.readDone.handle, [&] { return PipeReadResult(staying.pipe, false); });
    EXPECT_EQ(kErrorBrokenPipe, read.error);
    // Writing to a closed peer fails at once or through the event, never hangs.
    const std::vector<uint8_t> message = Pattern(16, 1);
    uint32_t written = WriteStart(staying, message);
    if (written == kErrorSuccess || written == kErrorIoPending) written = WriteFinish(staying).error;
    EXPECT_EQ(kErrorNoData, written);
  }
}

TEST_F(PipeTest, DisconnectEndsTheInstancesIoAndFreesItForTheNextClient) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  uint8_t serverBuffer[64];
  uint8_t clientBuffer[64];
  ASSERT_EQ(kErrorIoPending, PipeReadStart(fServer.pipe, serverBuffer, 64, fServer.readDone.handle));
  ASSERT_EQ(kErrorIoPending, PipeReadStart(fClient.pipe, clientBuffer, 64, fClient.readDone.handle));
  ASSERT_EQ(kErrorSuccess, PipeDisconnect(fServer.pipe));
  // The owner learns of it through its event like of any other end.
  const PipeIoResult serverRead = Finish(fServer.readDone.handle, [&] { return PipeReadResult(fServer.pipe, false); });
  EXPECT_EQ(kErrorOperationAborted, serverRead.error);
  const PipeIoResult clientRead = Finish(fClient.readDone.handle, [&] { return PipeReadResult(fClient.pipe, false); });
  EXPECT_TRUE(clientRead.error == kErrorBrokenPipe || clientRead.error == kErrorPipeNotConnected) << clientRead.error;
  EXPECT_EQ(kErrorPipeNotConnected, PipeReadStart(fServer.pipe, serverBuffer, 64, fServer.readDone.handle));
  fClient.Close();

  const uint32_t started = PipeConnectStart(fServer.pipe, fServer.connected.handle);
  ASSERT_TRUE(started == kErrorIoPending || started == kErrorSuccess) << started;
  End next;
  ASSERT_NO_FATAL_FAILURE(OpenClient(next));
  ASSERT_NO_FATAL_FAILURE(AwaitClient(fServer));
  const std::vector<uint8_t> hello = Pattern(3, 3);
  ASSERT_TRUE(Outstanding(WriteStart(next, hello)));
  EXPECT_EQ(kErrorSuccess, WriteFinish(next).error);
  EXPECT_EQ(hello, ReadMessage(fServer));
}

TEST_F(PipeTest, CancelEndsOutstandingIoAndKeepsTheReadSide) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // A read that waits for data, and a write far larger than the pipe holds.
  std::vector<uint8_t> readBuffer(1024);
  const std::vector<uint8_t> big = Pattern(8 << 20, 9);
  ASSERT_EQ(kErrorIoPending, PipeReadStart(fClient.pipe, readBuffer.data(), 1024, fClient.readDone.handle));
  ASSERT_EQ(kErrorIoPending, WriteStart(fClient, big));
  EXPECT_EQ(kErrorIoIncomplete, PipeWriteResult(fClient.pipe, false).error);
  EXPECT_EQ(kErrorBusy, PipeReadStart(fClient.pipe, readBuffer.data(), 1024, fClient.readDone.handle));

  ASSERT_EQ(kErrorSuccess, PipeCancelIo(fClient.pipe));
  EXPECT_EQ(kErrorOperationAborted, PipeReadResult(fClient.pipe, true).error);
  EXPECT_EQ(kErrorOperationAborted, PipeWriteResult(fClient.pipe, true).error);

  // Nothing was lost on the way in.
  const std::vector<uint8_t> after = Pattern(100, 5);
  ASSERT_TRUE(Outstanding(WriteStart(fServer, after)));
  EXPECT_EQ(kErrorSuccess, WriteFinish(fServer).error);
  EXPECT_EQ(after, ReadMessage(fClient));

  if (kPosix) {
    // Half the big message went out: the stream cannot carry another message,
    // and the server sees a clean break rather than a wrong boundary.
    EXPECT_EQ(kErrorNoData, WriteStart(fClient, after));
    std::vector<uint8_t> serverBuffer(big.size());
    PipeIoResult result = Read(fServer, serverBuffer.data(), static_cast<uint32_t>(serverBuffer.size()));
    EXPECT_EQ(kErrorBrokenPipe, result.error);
  }
}

TEST_F(PipeTest, CloseWithOutstandingIoIsSafe) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // Reads outstanding on both ends, a write that cannot finish, and a second
  // instance waiting for a client; every buffer is freed right after its
  // end is closed (the sanitizers see any late access).
  auto clientBuffer = std::make_unique<std::vector<uint8_t>>(4096);
  auto serverBuffer = std::make_unique<std::vector<uint8_t>>(4096);
  auto big = std::make_unique<std::vector<uint8_t>>(Pattern(8 << 20, 1));
  // (The server's read may complete early with the first part of the big
  // message, and the write may then finish: each is outstanding until closed.)
  ASSERT_EQ(kErrorIoPending, PipeReadStart(fServer.pipe, serverBuffer->data(), 4096, fServer.readDone.handle));
  ASSERT_EQ(kErrorIoPending, PipeReadStart(fClient.pipe, clientBuffer->data(), 4096, fClient.readDone.handle));
  ASSERT_TRUE(Outstanding(WriteStart(fClient, *big)));
  End second;
  ASSERT_NO_FATAL_FAILURE(CreateServer(second));
  fClient.Close();
  clientBuffer.reset();
  big.reset();
  fServer.Close();
  serverBuffer.reset();
  second.Close();
}

// Two threads talk the way the command socket does: each waits in one WaitAny
// for its read and write completions, and large messages take the
// more-data path.
TEST_F(PipeTest, EchoBetweenTwoThreadsKeepsEveryMessage) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  constexpr int kMessages = 200;
  auto sizeOf = [](int i) { return static_cast<size_t>((i * 997) % 9000); };
  std::thread echo([this] {
    for (int i = 0; i < kMessages; ++i) {
      const std::vector<uint8_t> message = ReadMessage(fServer, 1024);
      const uint32_t started = WriteStart(fServer, message);
      if (started != kErrorSuccess && started != kErrorIoPending) {
        ADD_FAILURE() << "echo write " << started;
        return;
      }
      EXPECT_EQ(kErrorSuccess, WriteFinish(fServer).error);
    }
  });
  for (int i = 0; i < kMessages; ++i) {
    const std::vector<uint8_t> message = Pattern(sizeOf(i), static_cast<uint8_t>(i));
    std::vector<uint8_t> reply(2048);
    const uint32_t writeStarted = WriteStart(fClient, message);
    ASSERT_TRUE(writeStarted == kErrorSuccess || writeStarted == kErrorIoPending) << writeStarted;
    ASSERT_TRUE(Outstanding(PipeReadStart(fClient.pipe, reply.data(), 2048, fClient.readDone.handle)));
    Handle events[2] = {fClient.readDone.handle, fClient.writeDone.handle};
    bool written = false;
    bool read = false;
    size_t have = 0;
    while (!written || !read) {
      const uint32_t index = WaitAny(events, 2, kHangMs);
      ASSERT_TRUE(index == kWaitObject0 || index == kWaitObject0 + 1) << index;
      if (index == kWaitObject0 + 1) {
        ASSERT_EQ(kErrorSuccess, PipeWriteResult(fClient.pipe, false).error);
        written = true;
        continue;
      }
      PipeIoResult result = PipeReadResult(fClient.pipe, false);
      have += result.bytes;
      if (result.error == kErrorMoreData) {
        const uint32_t left = PipePeek(fClient.pipe).bytesLeftThisMessage;
        reply.resize(have + left);
        ASSERT_NE(0u, left);
        ASSERT_TRUE(Outstanding(PipeReadStart(fClient.pipe, reply.data() + have, left, fClient.readDone.handle)));
        continue;
      }
      ASSERT_EQ(kErrorSuccess, result.error);
      read = true;
    }
    reply.resize(have);
    ASSERT_EQ(message, reply) << "message " << i;
  }
  echo.join();
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// The POSIX wire itself, spoken by an outside peer (on Windows the system
// frames messages; there is no wire of ours to test).

class PipeWireTest : public PipeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CreateServer(fServer));
    const PipeRawOpenResult raw = PipeRawConnect(fPath);
    ASSERT_EQ(kErrorSuccess, raw.error);
    fRaw = raw.stream;
    ASSERT_NO_FATAL_FAILURE(AwaitClient(fServer));
  }
  void TearDown() override { PipeRawClose(fRaw); }

  void Send(const std::vector<uint8_t>& aBytes) { ASSERT_EQ(kErrorSuccess, PipeRawSend(fRaw, aBytes.data(), aBytes.size())); }

  static std::vector<uint8_t> Framed(const std::vector<uint8_t>& aBody, uint32_t aAnnounced) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(aAnnounced), static_cast<uint8_t>(aAnnounced >> 8),
                                  static_cast<uint8_t>(aAnnounced >> 16), static_cast<uint8_t>(aAnnounced >> 24)};
    bytes.insert(bytes.end(), aBody.begin(), aBody.end());
    return bytes;
  }

  PipeRawStream* fRaw = nullptr;
};

TEST_F(PipeWireTest, FramingIsALittleEndianLengthThenTheBytes) {
  // Two messages in one send still arrive as two.
  std::vector<uint8_t> both = Framed(Pattern(5, 1), 5);
  const std::vector<uint8_t> second = Framed(Pattern(300, 2), 300);
  both.insert(both.end(), second.begin(), second.end());
  ASSERT_NO_FATAL_FAILURE(Send(both));
  EXPECT_EQ(Pattern(5, 1), ReadMessage(fServer));
  EXPECT_EQ(Pattern(300, 2), ReadMessage(fServer));

  const std::vector<uint8_t> reply = Pattern(1000, 4);
  ASSERT_EQ(kErrorSuccess, WriteStart(fServer, reply));
  ASSERT_EQ(kErrorSuccess, PipeWriteResult(fServer.pipe, true).error);
  std::vector<uint8_t> wire;
  while (wire.size() < 1004) {
    uint8_t chunk[2048];
    size_t got = 0;
    ASSERT_EQ(kErrorSuccess, PipeRawReceive(fRaw, chunk, sizeof chunk, &got));
    ASSERT_NE(0u, got);
    wire.insert(wire.end(), chunk, chunk + got);
  }
  EXPECT_EQ(Framed(reply, 1000), wire);
}

// A receive takes whatever the socket holds, so message boundaries fall
// anywhere in what one receive got: inside a length prefix, between two
// messages, before a large body. The wire is cut at the given offsets (one
// send each); after each piece the messages it completed are read back, so
// a message whose start was received along with an earlier one is read out
// of what the end kept.
struct SplitCase {
  const char* name;
  std::vector<uint32_t> sizes;  // the messages, in order
  std::vector<size_t> cuts;     // offsets in the framed wire where a send ends
};

class PipeSplitTest : public PipeWireTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(PipeSplitTest, EveryMessageComesBackWhole) {
  const SplitCase& c = GetParam();
  std::vector<uint8_t> wire;
  std::vector<size_t> ends;  // where each message ends in the wire
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    const std::vector<uint8_t> framed = Framed(Pattern(c.sizes[i], static_cast<uint8_t>(i + 1)), c.sizes[i]);
    wire.insert(wire.end(), framed.begin(), framed.end());
    ends.push_back(wire.size());
  }
  std::vector<size_t> cuts = c.cuts;
  cuts.push_back(wire.size());
  size_t sent = 0;
  size_t next = 0;
  for (const size_t cut : cuts) {
    ASSERT_NO_FATAL_FAILURE(Send(std::vector<uint8_t>(wire.begin() + static_cast<std::ptrdiff_t>(sent),
                                                      wire.begin() + static_cast<std::ptrdiff_t>(cut))));
    sent = cut;
    for (; next < ends.size() && ends[next] <= sent; ++next) {
      SCOPED_TRACE(next);
      EXPECT_EQ(Pattern(c.sizes[next], static_cast<uint8_t>(next + 1)), ReadMessage(fServer));
    }
  }
  EXPECT_EQ(ends.size(), next);
}

INSTANTIATE_TEST_SUITE_P(
    Wire, PipeSplitTest,
    testing::Values(SplitCase{"SeveralInOneSend", {5, 300, 0, 1}, {}},
                    SplitCase{"EveryByteAlone", {3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                    SplitCase{"CutInsideTheNextLengthPrefix", {10, 20, 30}, {16, 38}},
                    SplitCase{"LargeBodyAfterSmallOnesInOneSend", {3, 200000, 4}, {}},
                    SplitCase{"LargeBodyCutInside", {3, 200000, 4}, {7 + 4 + 1000, 7 + 4 + 100000}}),
    [](const testing::TestParamInfo<SplitCase>& aInfo) { return std::string(aInfo.param.name); });

// What the end received ahead of the current message counts as waiting:
// after one message was read, the next one's size is known from what came
// along with it, also when only part of its length prefix did.
TEST_F(PipeWireTest, PeekCountsWhatCameAlongWithTheLastMessage) {
  const std::vector<uint8_t> second = Framed(Pattern(300, 2), 300);
  std::vector<uint8_t> first = Framed(Pattern(5, 1), 5);
  first.insert(first.end(), second.begin(), second.begin() + 2);
  ASSERT_NO_FATAL_FAILURE(Send(first));
  EXPECT_EQ(Pattern(5, 1), ReadMessage(fServer));
  EXPECT_EQ(0u, PipePeek(fServer.pipe).bytesLeftThisMessage);  // its length is not complete yet
  ASSERT_NO_FATAL_FAILURE(Send(std::vector<uint8_t>(second.begin() + 2, second.end())));
  EXPECT_EQ(300u, PipePeek(fServer.pipe).bytesLeftThisMessage);
  // Read in pieces, the rest is what is left.
  std::vector<uint8_t> part(100);
  EXPECT_EQ(kErrorMoreData, Read(fServer, part.data(), 100).error);
  EXPECT_EQ(200u, PipePeek(fServer.pipe).bytesLeftThisMessage);
}

struct BadPeerCase {
  const char* name;
  uint32_t announced;
  size_t prefixSent;        // bytes of the length prefix the peer sends
  size_t sent;              // body bytes the peer really sends before it closes
  uint32_t expectedError;
  uint64_t maxMemory;       // what the server may have held for it
};

class PipeBadPeerTest : public PipeWireTest, public testing::WithParamInterface<BadPeerCase> {};

TEST_P(PipeBadPeerTest, IsRefusedWithoutReservingWhatItAnnounced) {
  const BadPeerCase& bad = GetParam();
  std::vector<uint8_t> buffer(4096);
  const uint32_t started = PipeReadStart(fServer.pipe, buffer.data(), 4096, fServer.readDone.handle);
  ASSERT_EQ(kErrorIoPending, started);
  std::vector<uint8_t> bytes = Framed(Pattern(bad.sent, 6), bad.announced);
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(bad.prefixSent), bytes.begin() + 4);
  ASSERT_NO_FATAL_FAILURE(Send(bytes));
  PipeRawClose(fRaw);
  fRaw = nullptr;
  const PipeIoResult result = Finish(fServer.readDone.handle, [&] { return PipeReadResult(fServer.pipe, false); });
  EXPECT_EQ(bad.expectedError, result.error);
  EXPECT_LE(PipeReceiveMemoryPeak(fServer.pipe), bad.maxMemory);
  // The stream stays refused.
  EXPECT_EQ(bad.expectedError, PipeReadStart(fServer.pipe, buffer.data(), 4096, fServer.readDone.handle));
}

INSTANTIATE_TEST_SUITE_P(
    Wire, PipeBadPeerTest,
    testing::Values(BadPeerCase{"HugeAnnouncement", 0xFFFFFFF0u, 4, 0, kErrorInvalidData, 0},
                    BadPeerCase{"JustAboveTheCap", kPipeMaxMessageSize + 1, 4, 10, kErrorInvalidData, 0},
                    BadPeerCase{"ClosesMidMessage", 512u << 20, 4, 1000, kErrorBrokenPipe, 64 * 1024},
                    BadPeerCase{"ClosesMidLength", 0x0102, 2, 0, kErrorBrokenPipe, 0}),
    [](const testing::TestParamInfo<BadPeerCase>& aInfo) { return std::string(aInfo.param.name); });

// Reads moved on by their waiter (PipeReadInWaits): no helper thread reads
// for the end, so a message that arrives in pieces after the read started is
// gathered only by whoever waits: its owner's wait on the event, or
// PipeReadResult with aWait. The peer sends from another thread while the
// reader waits.
struct WaitedReadCase {
  const char* name;
  std::vector<size_t> pieces;  // the framed message is sent cut into these sizes (the rest last)
  bool peerCloses;             // the peer closes after its last piece
  bool collectByWaiting;       // PipeReadResult(aWait) instead of the event
  uint32_t expectedError;
};

class PipeWaitedReadTest : public PipeWireTest, public testing::WithParamInterface<WaitedReadCase> {};

TEST_P(PipeWaitedReadTest, TheWaiterGathersTheMessage) {
  const WaitedReadCase& c = GetParam();
  PipeReadInWaits(fServer.pipe);
  const std::vector<uint8_t> body = Pattern(100000, 8);
  std::vector<uint8_t> wire = Framed(body, static_cast<uint32_t>(body.size()));
  if (c.peerCloses) wire.resize(wire.size() / 2);
  std::vector<uint8_t> buffer(body.size());
  ASSERT_EQ(kErrorIoPending, PipeReadStart(fServer.pipe, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                           fServer.readDone.handle));
  std::thread peer([&] {
    size_t at = 0;
    for (size_t piece : c.pieces) {
      EXPECT_EQ(kErrorSuccess, PipeRawSend(fRaw, wire.data() + at, piece));
      at += piece;
    }
    EXPECT_EQ(kErrorSuccess, PipeRawSend(fRaw, wire.data() + at, wire.size() - at));
    if (c.peerCloses) {
      PipeRawClose(fRaw);
      fRaw = nullptr;
    }
  });
  PipeIoResult result;
  if (c.collectByWaiting) {
    result = PipeReadResult(fServer.pipe, true);
  } else {
    result = Finish(fServer.readDone.handle, [&] { return PipeReadResult(fServer.pipe, false); });
  }
  peer.join();
  EXPECT_EQ(c.expectedError, result.error);
  if (c.expectedError == kErrorSuccess) {
    EXPECT_EQ(body.size(), result.bytes);
    EXPECT_EQ(body, buffer);
    // The next message, already there when the read starts, comes at once.
    ASSERT_NO_FATAL_FAILURE(Send(Framed(Pattern(7, 1), 7)));
    EXPECT_EQ(Pattern(7, 1), ReadMessage(fServer));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wire, PipeWaitedReadTest,
    testing::Values(WaitedReadCase{"WholeMessageByTheEvent", {}, false, false, kErrorSuccess},
                    WaitedReadCase{"PiecesByTheEvent", {2, 3, 5000, 40000}, false, false, kErrorSuccess},
                    WaitedReadCase{"PiecesByWaitingForTheResult", {1, 1, 1, 1, 70000}, false, true, kErrorSuccess},
                    WaitedReadCase{"PeerClosesMidMessage", {2, 1000}, true, false, kErrorBrokenPipe},
                    WaitedReadCase{"PeerClosesWhileTheResultIsAwaited", {3}, true, true, kErrorBrokenPipe}),
    [](const testing::TestParamInfo<WaitedReadCase>& aInfo) { return std::string(aInfo.param.name); });

// A read that ends at once with quiet completions leaves its event alone:
// the second of two messages that came in one piece is there for it.
TEST_F(PipeWireTest, QuietCompletionsLeaveAReadThatEndsAtOnceUnsignalled) {
  PipeQuietCompletions(fServer.pipe);
  std::vector<uint8_t> both = Framed(Pattern(5, 1), 5);
  const std::vector<uint8_t> second = Framed(Pattern(30, 2), 30);
  both.insert(both.end(), second.begin(), second.end());
  std::vector<uint8_t> buffer(64);
  ASSERT_EQ(kErrorIoPending, PipeReadStart(fServer.pipe, buffer.data(), 64, fServer.readDone.handle));
  ASSERT_NO_FATAL_FAILURE(Send(both));
  const PipeIoResult waited = Finish(fServer.readDone.handle, [&] { return PipeReadResult(fServer.pipe, false); });
  ASSERT_EQ(kErrorSuccess, waited.error);
  EXPECT_EQ(5u, waited.bytes);
  ASSERT_EQ(kErrorSuccess, PipeReadStart(fServer.pipe, buffer.data(), 64, fServer.readDone.handle));
  EXPECT_EQ(kWaitTimeout, WaitOne(fServer.readDone.handle, 0));
  const PipeIoResult atOnce = PipeReadResult(fServer.pipe, false);
  ASSERT_EQ(kErrorSuccess, atOnce.error);
  EXPECT_EQ(Pattern(30, 2), std::vector<uint8_t>(buffer.begin(), buffer.begin() + atOnce.bytes));
}

// The waiter that moves a read on takes its completion itself; the event
// still tells everyone else: a manual-reset event stays signalled after the
// wait, an auto-reset one is consumed by it.
TEST_F(PipeWireTest, AWaitedReadSignalsItsEventByItsKind) {
  PipeReadInWaits(fServer.pipe);
  for (const bool manualReset : {false, true}) {
    SCOPED_TRACE(manualReset ? "manual reset" : "auto reset");
    const Handle event = EventCreate(manualReset, false);
    std::vector<uint8_t> buffer(64);
    ASSERT_EQ(kErrorIoPending, PipeReadStart(fServer.pipe, buffer.data(), 64, event));
    std::thread peer([&] { EXPECT_EQ(kErrorSuccess, PipeRawSend(fRaw, Framed(Pattern(9, 3), 9).data(), 13)); });
    EXPECT_EQ(kWaitObject0, WaitOne(event, kHangMs));
    peer.join();
    EXPECT_EQ(manualReset ? kWaitObject0 : kWaitTimeout, WaitOne(event, 0));
    const PipeIoResult result = PipeReadResult(fServer.pipe, false);
    EXPECT_EQ(kErrorSuccess, result.error);
    EXPECT_EQ(9u, result.bytes);
    HandleClose(event);
  }
}

// Cancelling or closing the end from another thread ends a waiter's wait on
// a read it moves on itself; the end is freed under nobody's feet (the
// sanitizers see a late access).
TEST_F(PipeWireTest, CancelOrCloseFromAnotherThreadEndsAWaitedRead) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "cancel");
    PipeReadInWaits(fServer.pipe);
    std::vector<uint8_t> buffer(64);
    ASSERT_EQ(kErrorIoPending, PipeReadStart(fServer.pipe, buffer.data(), 64, fServer.readDone.handle));
    Event started;
    std::thread other([&] {
      EXPECT_EQ(kWaitObject0, WaitOne(started.handle, kHangMs));
      if (close) {
        fServer.Close();
      } else {
        EXPECT_EQ(kErrorSuccess, PipeCancelIo(fServer.pipe));
      }
    });
    EventSet(started.handle);
    EXPECT_EQ(kWaitObject0, WaitOne(fServer.readDone.handle, kHangMs));
    other.join();
    if (!close) {
      EXPECT_EQ(kErrorOperationAborted, PipeReadResult(fServer.pipe, false).error);
    }
  }
}

TEST(PipeNames, PathsOutsideThePipeDirectoryAreInvalid) {
  for (const char16_t* path : {u"\\\\.\\pipe\\", u"\\\\.\\pipe\\..", u"\\\\.\\pipe\\a/../b", u"C:\\pipe\\x",
                               u"\\\\server\\pipe\\x"}) {
    EXPECT_EQ(kErrorInvalidName, PipeOpen(path).error) << Utf16ToUtf8(path);
    EXPECT_EQ(kErrorInvalidName, PipeCreateInstance(path, {}).error) << Utf16ToUtf8(path);
  }
}

#endif  // !_WIN32

}  // namespace
