/*
 * Tests the named-pipe log client against a fake server that runs on a thread of its own. Each
 * case creates a listening pipe instance and sends one record through TPipeClient. The bytes the
 * server received are then checked field by field through logrecord::Decode. Replies are built
 * with logrecord::Encode, and some are made malformed on purpose so that SendMessage's empty
 * result for a reply that does not decode can be checked. Further tests cover the pipe name,
 * Encode's cut of long texts, a missing server and Decode's refusal of records that did not arrive
 * whole.
 */
#include "debug/logging/pipes/client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe.h"
#include "platform/platform.h"
#include "support/helper_program.h"
#include "utils/endian.h"

namespace {

// Encodes a record that carries only aText, for use as the server's reply.
std::vector<uint8_t> ReplyRecord(const std::u16string& aText) {
  TNamedPipeObject reply;
  reply.LogMessage = aText;
  return logrecord::Encode(reply);
}

// A log server for one transaction: takes one client, reads one message,
// answers with aReply (if any) and waits until the client has gone.
class TFakeLogServer {
 public:
  // The thread is started only when the pipe instance exists; otherwise Listening() is false, the
  // test stops at its ASSERT, and the destructor finds no thread to join.
  TFakeLogServer(const std::u16string& aPath, std::optional<std::vector<uint8_t>> aReply) : fReply(std::move(aReply)) {
    const platform::PipeOpenResult created = platform::PipeCreateInstance(aPath, {});
    fPipe = created.pipe;
    if (fPipe != nullptr) fThread = std::thread([this] { Serve(); });
  }
  // Joins before closing, so Serve never works on a pipe end that is already closed.
  ~TFakeLogServer() {
    if (fThread.joinable()) fThread.join();
    platform::PipeClose(fPipe);
  }
  bool Listening() const { return fPipe != nullptr; }
  // What arrived (after the client has gone).
  const std::vector<uint8_t>& Received() {
    // Joining first means fReceived is read only after Serve has finished with it, so it needs no
    // lock.
    if (fThread.joinable()) fThread.join();
    return fReceived;
  }

 private:
  // A single event is reused for connect, read, optional write and final read; each Start call is
  // followed by its Result call before the event serves the next step.
  void Serve() {
    platform::Handle event = platform::EventCreate(true, false);
    platform::PipeConnectStart(fPipe, event);
    if (platform::PipeConnectResult(fPipe, true).error == platform::kErrorSuccess) {
      // Room for twice the largest record, so one read takes in whatever the client sends.
      std::vector<uint8_t> buffer(2 * logrecord::kMaxRecordSize);
      platform::PipeReadStart(fPipe, buffer.data(), static_cast<uint32_t>(buffer.size()), event);
      const platform::PipeIoResult read = platform::PipeReadResult(fPipe, true);
      // A failed read leaves fReceived empty, which then fails the test's size assertion.
      if (read.error == platform::kErrorSuccess) fReceived.assign(buffer.begin(), buffer.begin() + read.bytes);
      if (fReply) {
        platform::PipeWriteStart(fPipe, fReply->data(), static_cast<uint32_t>(fReply->size()), event);
        platform::PipeWriteResult(fPipe, true);
      }
      // Until the client closes its end.
      platform::PipeReadStart(fPipe, buffer.data(), static_cast<uint32_t>(buffer.size()), event);
      // The result is ignored: this read only holds the server until the client closes its end.
      platform::PipeReadResult(fPipe, true);
    }
    platform::HandleClose(event);
  }

  // nullopt means no reply is written, so the client has to wait out its time-out.
  std::optional<std::vector<uint8_t>> fReply;
  platform::PipeEnd* fPipe = nullptr;
  std::vector<uint8_t> fReceived;
  std::thread fThread;
};

TEST(TPipeClient, PipeNameIsTheLocalMachineUnlessAServerIsGiven) {
  // An empty server name puts "." between the leading backslashes and "pipe"; any other name goes
  // in the same place.
  EXPECT_EQ(u"\\\\.\\pipe\\ZV_LogServer_1", TPipeClient(u"", u"ZV_LogServer_1").PipeName());
  EXPECT_EQ(u"\\\\host\\pipe\\P", TPipeClient(u"host", u"P").PipeName());
}

TEST(TPipeClient, OneRecordPerTransactionAndTheReplysText) {
  struct Case {
    const char* name;
    std::u16string message;
    std::optional<std::vector<uint8_t>> reply;
    size_t sentLength;        // code units in the record
    std::u16string expected;  // what SendMessage returns
  };
  // The length field claims 100 code units while only 10 follow, so the reply must not decode.
  std::vector<uint8_t> overlong = ReplyRecord(u"0123456789");
  StoreLE32(overlong.data() + logrecord::kLengthOffset, 100);  // more than arrived
  std::vector<uint8_t> stub(12, 0);                              // shorter than a header
  const std::u16string long9000(9000, u'x');
  // In "nul" the text holds 5 code units but the record carries 2, so sending stops at the first
  // NUL; in "long" the 9000 units are cut to kMaxLength.
  const Case cases[] = {
      {"plain", u"hello", ReplyRecord(u"ok"), 5, u"ok"},
      {"nul", std::u16string(u"ab\0cd", 5), ReplyRecord(u""), 2, u""},
      {"long", long9000, ReplyRecord(u"cut"), logrecord::kMaxLength, u"cut"},
      {"reply-overlong", u"m", overlong, 1, u""},
      {"reply-stub", u"m", stub, 1, u""},
      {"no-reply", u"m", std::nullopt, 1, u""},  // the client gives up after its time-out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = testsupport::UniqueName(std::string("zvf-logpipe-") + c.name);
    TFakeLogServer server(u"\\\\.\\pipe\\" + platform::Utf8ToUtf16(name), c.reply);
    ASSERT_TRUE(server.Listening());
    TPipeClient client(u"", platform::Utf8ToUtf16(name));
    TNamedPipeObject record;
    record.ConnectID = 0x11223344;
    record.ThreadID = 77;
    record.Time = -5;
    record.MessageType = TMessageType::mtAlert;
    record.Tag = 8877;
    record.LogMessage = c.message;
    EXPECT_EQ(c.expected, client.SendMessage(record));

    const std::vector<uint8_t>& sent = server.Received();
    // A record is the header plus two bytes per code unit: "hello" arrives as kHeaderSize + 10
    // bytes.
    ASSERT_EQ(logrecord::kHeaderSize + 2 * c.sentLength, sent.size());
    EXPECT_EQ(sent.size(), LoadLE32(sent.data() + logrecord::kSizeOffset));
    EXPECT_EQ(0u, sent[logrecord::kMessageTypeOffset + 1]);
    TNamedPipeObject decoded;
    ASSERT_TRUE(logrecord::Decode(sent.data(), sent.size(), decoded));
    EXPECT_EQ(0x11223344u, decoded.ConnectID);
    EXPECT_EQ(77u, decoded.ThreadID);
    EXPECT_EQ(-5, decoded.Time);
    EXPECT_EQ(TMessageType::mtAlert, decoded.MessageType);
    EXPECT_EQ(8877u, decoded.Tag);
    // substr gives the text as cut, for example "ab" in the nul case.
    EXPECT_EQ(c.message.substr(0, c.sentLength), decoded.LogMessage);
  }
}

TEST(TPipeClient, ALongMessageIsCutInTheRecordItself) {
  TNamedPipeObject record;
  record.LogMessage.assign(9000, u'y');
  const std::vector<uint8_t> bytes = logrecord::Encode(record);
  EXPECT_EQ(16222u, bytes.size());
  // Encode shortens the record's own text as well as the bytes it returns.
  EXPECT_EQ(logrecord::kMaxLength, record.LogMessage.size());
}

TEST(TPipeClient, NoServerGivesAnEmptyReply) {
  // The unique name has no server behind it, so the connect fails.
  TPipeClient client(u"", platform::Utf8ToUtf16(testsupport::UniqueName("zvf-logpipe-none")));
  TNamedPipeObject record;
  record.LogMessage = u"lost";
  EXPECT_EQ(u"", client.SendMessage(record));
}

// The three refusals (one byte short, shorter than a header, length field above kMaxLength) must
// leave the target's text untouched.
TEST(LogRecord, DecodeRefusesWhatDidNotArriveWhole) {
  const std::vector<uint8_t> good = ReplyRecord(u"abc");
  TNamedPipeObject decoded;
  decoded.LogMessage = u"untouched";
  EXPECT_FALSE(logrecord::Decode(good.data(), good.size() - 1, decoded));
  EXPECT_FALSE(logrecord::Decode(good.data(), logrecord::kHeaderSize - 1, decoded));
  std::vector<uint8_t> huge(logrecord::kMaxRecordSize + 2, 0);
  StoreLE32(huge.data() + logrecord::kLengthOffset, logrecord::kMaxLength + 1);
  EXPECT_FALSE(logrecord::Decode(huge.data(), huge.size(), decoded));
  EXPECT_EQ(u"untouched", decoded.LogMessage);
  ASSERT_TRUE(logrecord::Decode(good.data(), good.size(), decoded));
  EXPECT_EQ(u"abc", decoded.LogMessage);
}

}  // namespace
