// The named-pipe socket over the build's real pipe: a client socket and the
// end a server handed out, in one process. All I/O of a socket runs on the
// test's thread unless a test is about the thread rule.
#include "namedpipes/namedpipes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "namedpipes/namedpipeserver.h"
#include "platform/platform.h"
#include "support/read_mode_fault.h"

namespace {

// A bound for waits that must end; reaching it means the code hangs.
constexpr uint32_t kHangMs = 20000;

// Per process and per test: test programs share one wine prefix and one
// runtime directory.
std::u16string UniquePipeName(const char* aTag) {
  static std::atomic<int> counter{0};
  return platform::Utf8ToUtf16("zvf-np-" + std::to_string(platform::CurrentProcessId()) + "-" +
                               std::to_string(++counter) + "-" + std::string(aTag).substr(0, 24));
}

std::vector<uint8_t> Pattern(size_t aSize, uint8_t aSeed) {
  std::vector<uint8_t> bytes(aSize);
  for (size_t i = 0; i < aSize; ++i) bytes[i] = static_cast<uint8_t>(aSeed + i * 7 + (i >> 8));
  return bytes;
}

std::vector<uint8_t> ReceivedBytes(TNamedPipeSocket& aSocket) {
  TNamedPipeRWStatus& status = aSocket.ReadStatus();
  const auto* bytes = static_cast<const uint8_t*>(status.Buffer());
  return std::vector<uint8_t>(bytes, bytes + status.BytesTransferred());
}

// A server plus one connected client; the server's end of the connection is
// `accepted`.
class NamedPipeSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    fName = UniquePipeName(testing::UnitTest::GetInstance()->current_test_info()->name());
    fServer = std::make_unique<TNamedPipeServer>(fName, [this](std::unique_ptr<TNamedPipeSocket> aSocket) {
      std::lock_guard<std::mutex> guard(fLock);
      fAccepted.push_back(std::move(aSocket));
      fAcceptedChanged.notify_all();
    });
    ASSERT_TRUE(fClient.Connect(fName));
    accepted = TakeAccepted();
    ASSERT_NE(nullptr, accepted);
  }

  std::unique_ptr<TNamedPipeSocket> TakeAccepted() {
    std::unique_lock<std::mutex> guard(fLock);
    if (!fAcceptedChanged.wait_for(guard, std::chrono::milliseconds(kHangMs), [this] { return !fAccepted.empty(); })) {
      return nullptr;
    }
    std::unique_ptr<TNamedPipeSocket> socket = std::move(fAccepted.front());
    fAccepted.pop_front();
    return socket;
  }

  // Writes aBytes from aFrom and waits until the write has ended.
  static void WriteAll(TNamedPipeSocket& aFrom, const std::vector<uint8_t>& aBytes) {
    aFrom.WriteNP(aBytes.data(), static_cast<uint32_t>(aBytes.size()));
    ASSERT_TRUE(aFrom.WriteStatus().OpCompleted().WaitFor(kHangMs));
    aFrom.UpdateWriteResult();
    ASSERT_TRUE(aFrom.WriteStatus().Result()) << aFrom.SocketError();
    EXPECT_EQ(aBytes.size(), aFrom.WriteStatus().BytesTransferred());
  }

  // Reads one message of at most aSize bytes per read and waits for it.
  static void ReadOne(TNamedPipeSocket& aInto, uint32_t aSize) {
    aInto.ReadNP(aSize);
    ASSERT_TRUE(aInto.ReadStatus().OpCompleted().WaitFor(kHangMs));
    aInto.UpdateReadResult();
  }

  std::u16string fName;
  std::mutex fLock;
  std::condition_variable fAcceptedChanged;
  std::deque<std::unique_ptr<TNamedPipeSocket>> fAccepted;  // fLock
  std::unique_ptr<TNamedPipeServer> fServer;
  TNamedPipeClientSocket fClient;
  std::unique_ptr<TNamedPipeSocket> accepted;
};

TEST(NamedPipeClientSocket, ConnectRefusesBadNames) {
  for (const std::u16string name : {u"", u"\\", u"a\\b", u"\\\\.\\pipe\\x"}) {
    TNamedPipeClientSocket client;
    try {
      client.Connect(name);
      ADD_FAILURE() << "accepted \"" << platform::Utf16ToUtf8(name) << "\"";
    } catch (const Exception& e) {
      EXPECT_NE(std::string::npos,
                std::string(e.what()).find(".Connect: Invalid pipe name \"" + platform::Utf16ToUtf8(name) + "\""))
          << e.what();
    }
    EXPECT_FALSE(client.Connected());
  }
}

TEST(NamedPipeClientSocket, MissingPipeGivesFalse) {
  TNamedPipeClientSocket client;
  const std::u16string name = UniquePipeName("missing");
  EXPECT_FALSE(client.Connect(name));
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(platform::kErrorFileNotFound, client.LastOpenError());
  EXPECT_EQ(u"\\\\.\\pipe\\" + name, client.PipeName());
}

TEST(NamedPipeClientSocket, IoWhileUnconnectedRaisesNotConnected) {
  TNamedPipeClientSocket client;
  const uint8_t byte = 1;
  try {
    client.ReadNP(16);
    ADD_FAILURE() << "read on an unconnected socket";
  } catch (const ENamedPipeNotConnected& e) {
    EXPECT_STREQ("TNamedPipeClientSocket.Not connected", e.what());
  }
  EXPECT_THROW(client.WriteNP(&byte, 1), ENamedPipeNotConnected);
  EXPECT_THROW(client.Disconnect(), EAssertionException);
}

TEST(NamedPipeRWStatus, BufferHandOver) {
  TNamedPipeRWStatus status;
  void* buffer = nullptr;
  uint32_t size = 12;
  try {
    status.GetBuffer(buffer, size, false);
    ADD_FAILURE() << "no buffer handed out";
  } catch (const Exception& e) {
    EXPECT_STREQ("Buffer (GetBuffer) is nil while expecting 12 bytes!", e.what());
  }
  try {
    status.SetBuffer(nullptr, 7, true);
    ADD_FAILURE() << "nil buffer accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ("Buffer (SetBuffer) is nil while expecting 7 bytes!", e.what());
  }
  void* block = std::malloc(32);
  EXPECT_EQ(block, status.SetBuffer(block, 32, true));
  status.GetBuffer(buffer, size, true);
  EXPECT_EQ(block, buffer);
  EXPECT_EQ(32u, size);
  EXPECT_EQ(nullptr, status.Buffer());
  EXPECT_FALSE(status.OwnsBuffer());
  std::free(buffer);
}

TEST(NamedPipeConfig, AssignCopiesEverything) {
  TNamedPipeConfig source;
  source.fAccess = kPipeConfigAccessRead;
  source.fBlockMode = TPipeBlockingMode::pbmNonBlocking;
  source.fDefaultWait = 5;
  source.fOpMode = TPipeOpMode::pomSynchronous;
  source.fReadMode = TPipeMode::pmByte;
  source.fReadSize = 6;
  source.fWriteMode = TPipeMode::pmByte;
  source.fWriteSize = 7;
  TNamedPipeConfig copy;
  copy.Assign(source);
  EXPECT_EQ(kPipeConfigAccessRead, copy.fAccess);
  EXPECT_EQ(TPipeBlockingMode::pbmNonBlocking, copy.fBlockMode);
  EXPECT_EQ(5u, copy.fDefaultWait);
  EXPECT_EQ(TPipeOpMode::pomSynchronous, copy.fOpMode);
  EXPECT_EQ(TPipeMode::pmByte, copy.fReadMode);
  EXPECT_EQ(6u, copy.fReadSize);
  EXPECT_EQ(TPipeMode::pmByte, copy.fWriteMode);
  EXPECT_EQ(7u, copy.fWriteSize);
}

TEST_F(NamedPipeSocketTest, ConnectTwiceRaises) {
  try {
    fClient.Connect(fName);
    ADD_FAILURE() << "second connect accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ("TNamedPipeClientSocket.Connect: Already connected", e.what());
  }
  EXPECT_TRUE(fClient.Connected());
}

// A pipe that opens but refuses message read mode is not a missing pipe: it
// raises, and the socket is left unconnected.
TEST_F(NamedPipeSocketTest, ReadModeThatCannotBeSetRaisesAndLeavesItUnconnected) {
  TNamedPipeClientSocket other;
  {
    testsupport::TReadModeFault fault;
    try {
      EXPECT_FALSE(other.Connect(fName)) << "reported as a missing pipe";
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ("Connect: Failed to set pipe read mode: " + platform::ErrorText(testsupport::kReadModeFaultError),
                e.Message());
    }
  }
  EXPECT_FALSE(other.Connected());
  // The refused open reached the server; once it has been handed out, a new
  // instance listens, and the same socket opens when the mode can be set.
  ASSERT_NE(nullptr, TakeAccepted());
  EXPECT_TRUE(other.Connect(fName));
}

TEST_F(NamedPipeSocketTest, MessagesKeepTheirBoundariesBothWays) {
  const std::vector<uint8_t> first = Pattern(100, 1);
  const std::vector<uint8_t> second = Pattern(1, 2);
  WriteAll(fClient, first);
  WriteAll(fClient, second);
  for (const auto* expected : {&first, &second}) {
    ReadOne(*accepted, 0x10000);
    TNamedPipeRWStatus& status = accepted->ReadStatus();
    ASSERT_TRUE(status.Result()) << accepted->SocketError();
    EXPECT_EQ(TNamedPipeSocketStatus::ssReady, status.Status());
    EXPECT_EQ(*expected, ReceivedBytes(*accepted));
    // A small message is not handed over in a read-sized block.
    EXPECT_EQ(expected->size(), status.BufferSize());
  }
  const std::vector<uint8_t> answer = Pattern(5000, 3);
  WriteAll(*accepted, answer);
  ReadOne(fClient, 0x10000);
  ASSERT_TRUE(fClient.ReadStatus().Result());
  EXPECT_EQ(answer, ReceivedBytes(fClient));
}

TEST_F(NamedPipeSocketTest, MessageLargerThanTheReadArrivesWhole) {
  const std::vector<uint8_t> big = Pattern(3u << 20, 9);
  // The write ends only once the reader has taken enough on some systems:
  // start it, read, then collect it.
  accepted->WriteNP(big.data(), static_cast<uint32_t>(big.size()));
  ReadOne(fClient, 1u << 20);
  TNamedPipeRWStatus& status = fClient.ReadStatus();
  ASSERT_TRUE(status.Result()) << fClient.SocketError();
  EXPECT_EQ(TNamedPipeSocketStatus::ssReady, status.Status());
  EXPECT_EQ(big.size(), status.BytesTransferred());
  EXPECT_TRUE(big == ReceivedBytes(fClient));
  ASSERT_TRUE(accepted->WriteStatus().OpCompleted().WaitFor(kHangMs));
  accepted->UpdateWriteResult();
  EXPECT_TRUE(accepted->WriteStatus().Result());
  // The completion of the rest was consumed: the next message is read normally.
  const std::vector<uint8_t> next = Pattern(10, 4);
  WriteAll(*accepted, next);
  ReadOne(fClient, 1u << 20);
  EXPECT_EQ(next, ReceivedBytes(fClient));
}

TEST_F(NamedPipeSocketTest, BuffersHandedOverStayTheTakersAcrossLaterReads) {
  // Small messages are copied out of a read buffer the socket reuses; larger
  // ones leave in it, shrunk or grown. Whichever way each message went, the
  // block its taker holds must never be written by a later read.
  constexpr uint32_t kRead = 1u << 20;
  const std::vector<std::vector<uint8_t>> messages = {
      Pattern(100, 1),                 // copied, the read buffer kept
      Pattern(1, 2),                   // into the kept buffer, copied again
      Pattern(kReadCopyLimit + 1, 3),  // leaves in the kept buffer
      Pattern(kReadCopyLimit, 4),      // a fresh read buffer, copied and kept
      Pattern(kRead + 5000, 5),        // larger than the read: the kept buffer grown
      Pattern(7, 6),                   // a fresh read buffer again
  };
  std::vector<std::unique_ptr<void, decltype(&std::free)>> taken;
  for (const std::vector<uint8_t>& message : messages) {
    accepted->WriteNP(message.data(), static_cast<uint32_t>(message.size()));
    ReadOne(fClient, kRead);
    TNamedPipeRWStatus& status = fClient.ReadStatus();
    ASSERT_TRUE(status.Result()) << fClient.SocketError();
    ASSERT_EQ(message.size(), status.BytesTransferred());
    EXPECT_EQ(message.size(), status.BufferSize());
    ASSERT_TRUE(accepted->WriteStatus().OpCompleted().WaitFor(kHangMs));
    accepted->UpdateWriteResult();
    ASSERT_TRUE(accepted->WriteStatus().Result());
    void* buffer = nullptr;
    uint32_t size = 0;
    status.GetBuffer(buffer, size, true);
    taken.emplace_back(buffer, &std::free);
  }
  for (size_t i = 0; i < messages.size(); ++i) {
    const auto* bytes = static_cast<const uint8_t*>(taken[i].get());
    EXPECT_TRUE(std::equal(messages[i].begin(), messages[i].end(), bytes)) << "message " << i;
  }
}

TEST_F(NamedPipeSocketTest, MessageAboveTheLimitFailsTheRead) {
  fClient.SetMaxMessageSize(1u << 20);
  const std::vector<uint8_t> big = Pattern((1u << 20) + (1u << 19), 5);
  accepted->WriteNP(big.data(), static_cast<uint32_t>(big.size()));
  ReadOne(fClient, 0x10000);
  EXPECT_FALSE(fClient.ReadStatus().Result());
  EXPECT_EQ(TNamedPipeSocketStatus::ssError, fClient.ReadStatus().Status());
  // The direction is finished.
  EXPECT_THROW(fClient.ReadNP(0x10000), Exception);
  // The server's write is still outstanding and sends from `big`: end it
  // before the buffer goes.
  accepted->Disconnect();
}

TEST_F(NamedPipeSocketTest, SecondReadWhileOneIsOutstandingRaises) {
  fClient.ReadNP(0x1000);
  try {
    fClient.ReadNP(0x1000);
    ADD_FAILURE() << "second read accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ("Read: Socket is not idle or ready", e.what());
  }
  fClient.Disconnect();
}

TEST_F(NamedPipeSocketTest, SecondWriteWhileOneIsOutstandingRaises) {
  // Large enough that the write stays outstanding until the peer reads.
  const std::vector<uint8_t> big = Pattern(8u << 20, 6);
  fClient.WriteNP(big.data(), static_cast<uint32_t>(big.size()));
  ASSERT_EQ(TNamedPipeSocketStatus::ssBusy, fClient.WriteStatus().Status());
  try {
    fClient.WriteNP(big.data(), 1);
    ADD_FAILURE() << "second write accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ("Write: Socket is not idle or ready", e.what());
  }
  fClient.Disconnect();
}

TEST_F(NamedPipeSocketTest, WriteAndDisconnectFromASecondThreadFailTheThreadAssertion) {
  fClient.ReadNP(0x1000);  // this thread is now the socket's I/O thread
  const uint8_t byte = 0;
  std::string writeError;
  std::string disconnectError;
  std::thread other([&] {
    try {
      fClient.WriteNP(&byte, 1);
    } catch (const EAssertionException& e) {
      writeError = e.what();
    }
    try {
      fClient.Disconnect();
    } catch (const EAssertionException& e) {
      disconnectError = e.what();
    }
  });
  other.join();
  EXPECT_EQ("Read and write operations can only be done from the same thread context", writeError);
  EXPECT_EQ("Only the calling thread (R/W) can disconnect, see MSDN: CancelIO", disconnectError);
  EXPECT_TRUE(fClient.Connected());
  fClient.Disconnect();
  EXPECT_FALSE(fClient.Connected());
}

TEST_F(NamedPipeSocketTest, ReadFromASecondThreadAfterAReadFailsTheThreadAssertion) {
  const std::vector<uint8_t> message = Pattern(10, 1);
  WriteAll(*accepted, message);
  ReadOne(fClient, 0x1000);  // completed: the read direction is ready again
  ASSERT_TRUE(fClient.ReadStatus().Result());
  std::string error;
  std::thread other([&] {
    try {
      fClient.ReadNP(0x1000);
    } catch (const EAssertionException& e) {
      error = e.what();
    }
  });
  other.join();
  EXPECT_EQ("Read and write operations can only be done from the same thread context", error);
}

TEST_F(NamedPipeSocketTest, PeerThatGoesAwayFailsTheOutstandingRead) {
  accepted->ReadNP(0x1000);
  // Destroying a connected socket still closes its pipe.
  auto client = std::make_unique<TNamedPipeClientSocket>();
  ASSERT_TRUE(client->Connect(fName));
  std::unique_ptr<TNamedPipeSocket> second = TakeAccepted();
  ASSERT_NE(nullptr, second);
  second->ReadNP(0x1000);
  client.reset();
  ASSERT_TRUE(second->ReadStatus().OpCompleted().WaitFor(kHangMs));
  second->UpdateReadResult();
  EXPECT_FALSE(second->ReadStatus().Result());
  EXPECT_EQ(TNamedPipeSocketStatus::ssError, second->ReadStatus().Status());
  EXPECT_FALSE(second->SocketError().empty());
  // The same through an orderly disconnect of the first client.
  fClient.Disconnect();
  ASSERT_TRUE(accepted->ReadStatus().OpCompleted().WaitFor(kHangMs));
  accepted->UpdateReadResult();
  EXPECT_FALSE(accepted->ReadStatus().Result());
}

TEST_F(NamedPipeSocketTest, UpdateWithoutAnOperationRaises) {
  try {
    fClient.UpdateReadResult();
    ADD_FAILURE() << "read result without a read";
  } catch (const Exception& e) {
    EXPECT_STREQ("UpdateReadResult: Socket is not in busy state!", e.what());
  }
  try {
    fClient.UpdateWriteResult();
    ADD_FAILURE() << "write result without a write";
  } catch (const Exception& e) {
    EXPECT_STREQ("UpdateWriteResult: Socket is not in busy state!", e.what());
  }
}

}  // namespace
