// One command round trip through two command sockets (client socket -> pipe
// -> server socket whose handler echoes the command -> pipe -> client socket
// -> the waiting caller), 100-byte payload, against a raw ping-pong of the
// same bytes (4-byte length + 68-byte header + payload) over a Unix stream
// socket pair with one blocking echo thread. Same run, rounds interleaved;
// prints both medians per round trip and their ratio.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "namedpipes/namedpipes.h"
#include "namedpipes/namedpipeserver.h"
#include "platform/platform.h"
#include "support/bench_support.h"
#include "threading/synchronisation.h"
#include "zvfmsapi/commands/sockets/sockets.h"

namespace {

using namespace zvfbench;

constexpr uint32_t kPayload = 100;
constexpr uint32_t kMessage = kZVFMSPacketHeaderSize + kPayload;
constexpr int kRounds = 7;
constexpr int kPerRound = 5000;

// Server side: sends every received command straight back.
class EchoHandler : public TZVFMSSocketEventHandler {
 public:
  bool ISocketReadComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) override {
    aSocket->SendCommand(aCommand);
    aHandled = true;
    return true;
  }
  bool ISocketWriteComplete(TZVFMSCommandSocket*, TZVFMSCommand*, bool& aHandled) override {
    aHandled = true;
    return true;
  }
};

// Client side: tells the waiting caller that the answer is in.
class AnswerHandler : public TZVFMSSocketEventHandler {
 public:
  AnswerHandler() : fAnswered("Bench.fAnswered", false, true) {}
  bool ISocketReadComplete(TZVFMSCommandSocket*, TZVFMSCommand*, bool& aHandled) override {
    fAnswered.Signal();
    aHandled = true;
    return true;
  }
  bool ISocketWriteComplete(TZVFMSCommandSocket*, TZVFMSCommand*, bool& aHandled) override {
    aHandled = true;
    return true;
  }
  TEventObject fAnswered;
};

// Seconds per command round trip over aRounds; 0 when an answer did not come.
double CommandRoundTrips(TZVFMSCommandSocket& aClient, AnswerHandler& aAnswer, int aRounds) {
  const Clock::time_point start = Clock::now();
  for (int r = 0; r < aRounds; ++r) {
    TZVFMSCommand* command = TZVFMSCommand::Create(kPayload);
    for (uint32_t i = 0; i < kPayload; ++i) command->Data()[i] = static_cast<uint8_t>(i);
    command->SetCommandSig(MakeSignature("ECHO"));
    aClient.SendCommand(command);
    command->_Release();
    if (!aAnswer.fAnswered.WaitFor(10000)) return 0;
  }
  return SecondsSince(start) / aRounds;
}

// One figure: a pipe server and two command sockets made now (their threads
// take the calling thread's CPU mask), interleaved with aRaw. Zero sides when
// the connection or an answer did not come.
TPair Measure(TRawPingPong& aRaw, const char* aTag) {
  const std::u16string name = platform::Utf8ToUtf16(std::string("zvf-bench-roundtrip-") + aTag + "-" +
                                                    std::to_string(platform::CurrentProcessId()));
  std::mutex lock;
  std::condition_variable accepted;
  std::unique_ptr<TNamedPipeSocket> serverEnd;
  TNamedPipeServer pipeServer(name, [&](std::unique_ptr<TNamedPipeSocket> aSocket) {
    std::lock_guard<std::mutex> guard(lock);
    serverEnd = std::move(aSocket);
    accepted.notify_all();
  });
  auto clientEnd = std::make_unique<TNamedPipeClientSocket>();
  if (!aRaw.Ok() || !clientEnd->Connect(name)) return {};
  {
    std::unique_lock<std::mutex> guard(lock);
    if (!accepted.wait_for(guard, std::chrono::seconds(20), [&] { return serverEnd != nullptr; })) return {};
  }
  EchoHandler echo;
  AnswerHandler answer;
  TZVFMSCommandSocket server(1, std::move(serverEnd));
  TZVFMSCommandSocket client(0, std::move(clientEnd));
  // Neither does anything with write completions, as the router's handler,
  // the one the library's connections use, does not.
  server.AddHandler(&echo, TZVFMSCommandSocket::TWriteCompletions::wcIgnored);
  client.AddHandler(&answer, TZVFMSCommandSocket::TWriteCompletions::wcIgnored);
  server.Start();
  client.Start();
  CommandRoundTrips(client, answer, 500);  // warm up
  return Interleaved(kRounds, [&] { return CommandRoundTrips(client, answer, kPerRound); },
                     [&] { return aRaw.Time(kPerRound); });
}

}  // namespace

int main() {
  TRawPingPong raw(kMessage);
  const TPair figure = Measure(raw, "free");
  if (figure.fOurs <= 0 || figure.fBaseline <= 0) {
    std::printf("command round trip: no connection, or an answer did not come\n");
    return 1;
  }
  Report("command round trip: command sockets %.1f us, raw socket ping-pong %.1f us, ratio %.2f (goal <= 1.30)",
         figure.fOurs * 1e6, figure.fBaseline * 1e6, figure.Ratio());
  // Again with every thread of both sides on one CPU (see TPinnedToOneCpu).
  TPair pinned;
  {
    TPinnedToOneCpu pin;
    TRawPingPong pinnedRaw(kMessage);
    if (pin.Ok()) pinned = Measure(pinnedRaw, "pinned");
  }
  if (pinned.fOurs > 0 && pinned.fBaseline > 0) {
    Report("command round trip pinned to one CPU (every thread of both sides on one CPU): command sockets %.1f us, "
           "raw socket ping-pong %.1f us, ratio %.2f",
           pinned.fOurs * 1e6, pinned.fBaseline * 1e6, pinned.Ratio());
  } else {
    Report("command round trip pinned to one CPU: not measured (no affinity or no connection)");
  }
  return 0;
}
