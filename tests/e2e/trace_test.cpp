// The opt-in trace around a real connection: on, a connect writes the
// handshake's lines under their tags; off, nothing is written. Also every log
// call the connection makes formats cleanly (its format matches its
// arguments).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debug/trace.h"
#include "host.h"
#include "standin.h"

namespace e2e {
namespace {

// Opened in binary mode, so a trailing '\r' stays part of each line. A file that cannot be opened
// gives an empty vector.
std::vector<std::string> ReadLines(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares aEnd against the tail of each line, so any text before it on the line is ignored. The
// size check keeps the start offset from going below zero.
bool HasLineEndingWith(const std::vector<std::string>& aLines, const std::string& aEnd) {
  for (const std::string& line : aLines) {
    if (line.size() >= aEnd.size() && line.compare(line.size() - aEnd.size(), aEnd.size(), aEnd) == 0) return true;
  }
  return false;
}

class Trace : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own file name, so runs in parallel do not share a trace file.
    fPath = (std::filesystem::temp_directory_path() / (testsupport::UniqueName("zvf-e2e-trace") + ".log")).string();
  }
  void TearDown() override {
    // Stops the trace even when an assertion ended the test early, so the next test starts with
    // tracing off. Removal reports into an error code instead of throwing when the file is absent.
    trace::Stop();
    std::error_code ignored;
    std::filesystem::remove(fPath, ignored);
  }
  // Connects, waits for ready, disconnects and releases the client.
  void ConnectOnce() {
    RecordingHost host;
    ClientSession client(host);
    // These ASSERTs return from ConnectOnce only; the calling test still records the failure.
    ASSERT_EQ(kGetClientOk, client.Result());
    ASSERT_EQ(kConnectOk, client->Connect());
    ASSERT_TRUE(host.WaitFor("OnReady"));
    ASSERT_TRUE(client.DisconnectAndWait());
    client.Release();
  }
  std::string fPath;
};

TEST_F(Trace, OnAConnectWritesTheHandshake) {
  ASSERT_TRUE(StandIn::Instance().Start());
  ASSERT_TRUE(trace::Start(fPath));
  ConnectOnce();
  trace::Stop();

  const std::vector<std::string> lines = ReadLines(fPath);
  for (const char* expected : {
           "I Info: Creating client!",
           "I TZVFMSClient: ZVFMSClient creating",
           "I TZVFMSClient: Socket successfully connected!",
           "I Sockets.Handshake: Starting handshake",
           "I Sockets.Handshake: > HANDSHAKE-Client: IDENTIFY",
           "I Sockets.Handshake: > HANDSHAKE-Client: CHALLENGE",
           "I Sockets.Handshake: < HANDSHAKE-Client: HANDSHAKE",
           "I Sockets.Handshake: > HANDSHAKE-Client: HANDSHAKE OK !",
           "I TZVFMSClient: Stopping router",
       }) {
    EXPECT_TRUE(HasLineEndingWith(lines, expected)) << expected;
  }
  bool exportTraced = false;  // "GetClientInterface (<AppInfo>, <host>, 00000000)"
  for (const std::string& line : lines) {
    // Every traced line is checked, not just the expected ones, for the text written when a log
    // call's format failed.
    EXPECT_EQ(std::string::npos, line.find("Format raised")) << line;
    // The export line's middle part varies, so only its prefix and its last argument are matched.
    if (line.find(" I DLLExports: GetClientInterface (") != std::string::npos && line.ends_with(", 00000000)")) {
      exportTraced = true;
    }
  }
  EXPECT_TRUE(exportTraced);
}

TEST_F(Trace, OffAConnectWritesNothing) {
  ASSERT_TRUE(StandIn::Instance().Start());
  // Starting and then stopping creates the file, which gives a size to compare after the untraced
  // connect.
  ASSERT_TRUE(trace::Start(fPath));
  trace::Stop();
  std::error_code error;
  const auto before = std::filesystem::file_size(fPath, error);
  ASSERT_FALSE(error);
  ConnectOnce();
  EXPECT_EQ(before, std::filesystem::file_size(fPath, error));
}

}  // namespace
}  // namespace e2e
