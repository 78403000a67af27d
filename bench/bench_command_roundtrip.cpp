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

}  // namespace

int main() {
  TRawPingPong raw(kMessage);
  const std::u16string name =
      platform::Utf8ToUtf16("zvf-bench-roundtrip-" + std::to_string(platform::CurrentProcessId()));
  std::mutex lock;
  std::condition_variable accepted;
  std::unique_ptr<TNamedPipeSocket> serverEnd;
  TNamedPipeServer pipeServer(name, [&](std::unique_ptr<TNamedPipeSocket> aSocket) {
    std::lock_guard<std::mutex> guard(lock);
    serverEnd = std::move(aSocket);
    accepted.notify_all();
  });
  auto clientEnd = std::make_unique<TNamedPipeClientSocket>();
  if (!raw.Ok() || !clientEnd->Connect(name)) {
    std::printf("command round trip: cannot connect\n");
    return 1;
  }
  {
    std::unique_lock<std::mutex> guard(lock);
    if (!accepted.wait_for(guard, std::chrono::seconds(20), [&] { return serverEnd != nullptr; })) return 1;
  }
  EchoHandler echo;
  AnswerHandler answer;
  TPair figure;
  {
    TZVFMSCommandSocket server(1, std::move(serverEnd));
    TZVFMSCommandSocket client(0, std::move(clientEnd));
    // Neither does anything with write completions, as the router's
    // handler, the one the library's connections use, does not.
    server.AddHandler(&echo, TZVFMSCommandSocket::TWriteCompletions::wcIgnored);
    client.AddHandler(&answer, TZVFMSCommandSocket::TWriteCompletions::wcIgnored);
    server.Start();
    client.Start();
    CommandRoundTrips(client, answer, 500);  // warm up
    figure = Interleaved(kRounds, [&] { return CommandRoundTrips(client, answer, kPerRound); },
                         [&] { return raw.Time(kPerRound); });
  }
  if (figure.fOurs <= 0 || figure.fBaseline <= 0) {
    std::printf("command round trip: an answer did not come\n");
    return 1;
  }
  Report("command round trip: command sockets %.1f us, raw socket ping-pong %.1f us, ratio %.2f (goal <= 1.30)",
         figure.fOurs * 1e6, figure.fBaseline * 1e6, figure.Ratio());
  return 0;
}
