// One command round trip through two command sockets (client socket -> pipe
// -> server socket whose handler echoes the command -> pipe -> client socket
// -> the waiting caller), 100-byte payload, against a raw ping-pong of the
// same bytes (4-byte length + 68-byte header + payload) over a Unix stream
// socket pair with one blocking echo thread. Same run, same machine; prints
// both times per round trip and their ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "namedpipes/namedpipes.h"
#include "namedpipes/namedpipeserver.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "threading/synchronisation.h"
#include "zvfmsapi/commands/sockets/sockets.h"

namespace {

constexpr uint32_t kPayload = 100;
constexpr uint32_t kMessage = kZVFMSPacketHeaderSize + kPayload;

// ---------------------------------------------------------------------------
// Baseline: the framing of the pipe by hand, blocking calls, no I/O thread.

bool ReceiveAll(platform::PipeRawStream* aStream, uint8_t* aInto, size_t aSize) {
  while (aSize > 0) {
    size_t got = 0;
    if (platform::PipeRawReceive(aStream, aInto, aSize, &got) != platform::kErrorSuccess || got == 0) return false;
    aInto += got;
    aSize -= got;
  }
  return true;
}

void EchoRaw(platform::PipeRawStream* aStream) {
  uint8_t buffer[4 + kMessage];
  for (;;) {
    if (!ReceiveAll(aStream, buffer, 4)) return;
    uint32_t length = 0;
    std::memcpy(&length, buffer, 4);
    if (length > kMessage || !ReceiveAll(aStream, buffer + 4, length)) return;
    if (platform::PipeRawSend(aStream, buffer, 4 + length) != platform::kErrorSuccess) return;
  }
}

void BM_RawPingPong(benchmark::State& aState) {
  platform::PipeRawStream* caller = nullptr;
  platform::PipeRawStream* echo = nullptr;
  if (platform::PipeRawPair(&caller, &echo) != platform::kErrorSuccess) {
    aState.SkipWithError("no socket pair");
    return;
  }
  std::thread echoThread(EchoRaw, echo);
  uint8_t message[4 + kMessage] = {};
  const uint32_t length = kMessage;
  std::memcpy(message, &length, 4);
  for (uint32_t i = 0; i < kPayload; ++i) message[4 + kZVFMSPacketHeaderSize + i] = static_cast<uint8_t>(i);
  uint8_t answer[4 + kMessage];
  for (auto _ : aState) {
    platform::PipeRawSend(caller, message, sizeof message);
    if (!ReceiveAll(caller, answer, sizeof answer)) {
      aState.SkipWithError("echo failed");
      break;
    }
  }
  platform::PipeRawClose(caller);  // the echo thread sees the end
  echoThread.join();
  platform::PipeRawClose(echo);
}
BENCHMARK(BM_RawPingPong)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

// ---------------------------------------------------------------------------
// The library: command sockets on both ends of a named pipe.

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

void BM_CommandRoundTrip(benchmark::State& aState) {
  static int run = 0;  // a fresh name per repetition
  const std::u16string name = platform::Utf8ToUtf16("zvf-bench-roundtrip-" + std::to_string(platform::CurrentProcessId()) +
                                                    "-" + std::to_string(++run));
  std::mutex lock;
  std::condition_variable accepted;
  std::unique_ptr<TNamedPipeSocket> serverEnd;
  TNamedPipeServer pipeServer(name, [&](std::unique_ptr<TNamedPipeSocket> aSocket) {
    std::lock_guard<std::mutex> guard(lock);
    serverEnd = std::move(aSocket);
    accepted.notify_all();
  });
  auto clientEnd = std::make_unique<TNamedPipeClientSocket>();
  if (!clientEnd->Connect(name)) {
    aState.SkipWithError("cannot connect");
    return;
  }
  {
    std::unique_lock<std::mutex> guard(lock);
    accepted.wait(guard, [&] { return serverEnd != nullptr; });
  }
  EchoHandler echo;
  AnswerHandler answer;
  {
    TZVFMSCommandSocket server(1, std::move(serverEnd));
    TZVFMSCommandSocket client(0, std::move(clientEnd));
    server.AddHandler(&echo);
    client.AddHandler(&answer);
    server.Start();
    client.Start();
    for (auto _ : aState) {
      TZVFMSCommand* command = TZVFMSCommand::Create(kPayload);
      for (uint32_t i = 0; i < kPayload; ++i) command->Data()[i] = static_cast<uint8_t>(i);
      command->SetCommandSig(MakeSignature("ECHO"));
      client.SendCommand(command);
      command->_Release();
      if (!answer.fAnswered.WaitFor(10000)) {
        aState.SkipWithError("no answer");
        break;
      }
    }
  }
}
BENCHMARK(BM_CommandRoundTrip)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

// Remembers the median time per iteration of every benchmark (this machine's
// neighbours make single runs noisy) while printing as usual.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    ConsoleReporter::ReportRuns(aRuns);
    for (const Run& run : aRuns) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        fNanoseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  double Of(const std::string& aName) const {
    const auto it = fNanoseconds.find(aName);
    return it == fNanoseconds.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> fNanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  // The repetitions of both benchmarks run interleaved, so that a busy
  // neighbour on the machine weighs on both alike.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.Of("BM_CommandRoundTrip");
  const double baseline = reporter.Of("BM_RawPingPong");
  if (ours > 0 && baseline > 0) {
    std::printf("command round trip: command sockets %.1f us, raw socket ping-pong %.1f us, ratio %.2f (goal <= 1.30)\n",
                ours / 1000.0, baseline / 1000.0, ours / baseline);
  }
  benchmark::Shutdown();
  return 0;
}
