// The request/callback mechanism of the feature nodes, measured against
// baselines of the same run:
//
// 1. Round trip: a host request -> group manager node -> client router ->
//    pipe -> server router -> a service node answering "LRDY" -> pipe ->
//    route job -> the host's callback, against a raw ping-pong of the same
//    bytes (4-byte length + 68-byte header + 9-byte payload) over a Unix
//    stream socket pair with a blocking echo thread.
// 2. Throughput: 8 host threads issuing requests at once (each waits for its
//    own answer before the next), requests per second, against one thread.
// 3. Load: 8 host threads x 100,000 requests (argv[1] may ask for another
//    count per thread) through one connection: requests per second and the
//    process's CPU time per request (both ends of the connection run in this
//    process, so it is the CPU of the library on both sides).
// 4. Matching: the cost of handing an answer to its request with 10,000
//    requests in flight answered in reverse order, against 10 in flight.
//
// The service end is a server-role router of the library in this process,
// the same code the stand-in service runs, with a node that answers at once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fontlib/nodes/groupmanager/groupmanager.h"
#include "namedpipes/namedpipes.h"
#include "namedpipes/namedpipeserver.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "threading/synchronisation.h"
#include "utils/endian.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/handshake.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration aDuration) { return std::chrono::duration<double>(aDuration).count(); }

// The median of aRuns measurements of aMeasure (seconds per unit).
template <class F>
double Median(int aRuns, F aMeasure) {
  std::vector<double> values;
  for (int i = 0; i < aRuns; ++i) values.push_back(aMeasure());
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ---------------------------------------------------------------------------
constexpr uint32_t kPayload = 9;  // an empty block request: id, n = 0, one zero byte
constexpr uint32_t kMessage = kZVFMSPacketHeaderSize + kPayload;

bool ReceiveAll(platform::PipeRawStream* aStream, uint8_t* aInto, size_t aSize) {
  while (aSize > 0) {
    size_t got = 0;
    if (platform::PipeRawReceive(aStream, aInto, aSize, &got) != platform::kErrorSuccess || got == 0) return false;
    aInto += got;
    aSize -= got;
  }
  return true;
}

double RawPingPong(int aRounds) {
  platform::PipeRawStream* caller = nullptr;
  platform::PipeRawStream* echo = nullptr;
  if (platform::PipeRawPair(&caller, &echo) != platform::kErrorSuccess) return 0;
  std::thread echoThread([echo] {
    uint8_t buffer[4 + kMessage];
    while (ReceiveAll(echo, buffer, sizeof buffer)) {
      if (platform::PipeRawSend(echo, buffer, sizeof buffer) != platform::kErrorSuccess) return;
    }
  });
  uint8_t message[4 + kMessage] = {};
  const uint32_t length = kMessage;
  std::memcpy(message, &length, 4);
  uint8_t answer[4 + kMessage];
  const auto start = Clock::now();
  for (int i = 0; i < aRounds; ++i) {
    platform::PipeRawSend(caller, message, sizeof message);
    if (!ReceiveAll(caller, answer, sizeof answer)) break;
  }
  const double seconds = Seconds(Clock::now() - start);
  platform::PipeRawClose(caller);
  echoThread.join();
  platform::PipeRawClose(echo);
  return seconds / aRounds;
}

// ---------------------------------------------------------------------------
// The service's group manager for the bench: answers every request at once
// with an empty block.
class AnsweringService final : public TZVFMSCommandNode {
 public:
  explicit AnsweringService(TZVFMSCommandRouter* aRouter)
      : TZVFMSCommandNode(u"bench groups", TFontLibGroupManagerNode::kNodeSignature, false, aRouter) {}

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override {
    uint8_t payload[8] = {};
    StoreLE32(payload, LoadLE32(aCommand->Data()));
    auto answer = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::CreateCopyBuffer(payload, sizeof payload));
    Reply(TFontLibGroupManagerNode::kReadyCode, aCommand, answer.get());
  }
};

TZVFMSIdentInfo BenchIdent(const char16_t (&aId)[5]) {
  TZVFMSIdentInfo ident;
  std::memset(&ident, 0, sizeof ident);
  std::memcpy(ident.Id, aId, sizeof ident.Id);
  ident.Version = {1, 0, 0, 0};
  ident.AppGUID = kZVFMSLibraryGUID;
  return ident;
}

// A client router connected to a server router over a pipe, with the group
// manager node on the client and the answering node on the server.
class Connection {
 public:
  Connection() {
    TZVFMSCommandSocketHandshake::SetLibIdent(BenchIdent(u"FMSL"));
    TZVFMSCommandSocketHandshake::SetAppIdent(BenchIdent(u"BNCH"));
    const std::u16string pipeName =
        platform::Utf8ToUtf16("zvf-bench-features-" + std::to_string(platform::CurrentProcessId()));
    fServer = TThreadEx::Create<TZVFMSCommandRouter>(true, 4u, 0);
    fServer->fOnCanAcceptSocket = [](TZVFMSCommandSocket*, uint32_t& aCode, std::u16string& aMessage,
                                     TZVFMSErrorCode&, bool& aCanAccept) {
      aCode = static_cast<uint32_t>(TZVFMSStatusCode::scReady);
      aMessage = u"Ready";
      aCanAccept = true;
    };
    fService = TZVFMSCommandNode::Create<AnsweringService>(fServer.get());
    fPipeServer = std::make_unique<TNamedPipeServer>(pipeName, [this](std::unique_ptr<TNamedPipeSocket> aPipe) {
      fServer->AddSocket(new TZVFMSCommandSocket(1, std::move(aPipe)));
    });
    fClient = TThreadEx::Create<TZVFMSCommandRouter>(false, 4u, 0);
    fClient->fOnRouterStatus = [this](TZVFMSStatusCode, TZVFMSErrorCode, const std::u16string&) {
      std::lock_guard<std::mutex> guard(fLock);
      fReady = true;
      fChanged.notify_all();
    };
    fGroups = TZVFMSCommandNode::Create<TFontLibGroupManagerNode>(fClient.get());
    auto pipe = std::make_unique<TNamedPipeClientSocket>();
    if (!pipe->Connect(pipeName)) return;
    fClient->AddSocket(new TZVFMSCommandSocket(0, std::move(pipe)));
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait_for(lock, std::chrono::seconds(20), [this] { return fReady; });
  }
  ~Connection() {
    fClient.reset();
    fPipeServer.reset();
    fServer.reset();
    fGroups = TRef<TFontLibGroupManagerNode>();
    fService = TRef<AnsweringService>();
  }
  bool Ready() {
    std::lock_guard<std::mutex> guard(fLock);
    return fReady;
  }
  IFontLibGroupManager* Groups() const { return fGroups.get(); }

 private:
  std::unique_ptr<TZVFMSCommandRouter> fServer;
  TRef<AnsweringService> fService;
  std::unique_ptr<TNamedPipeServer> fPipeServer;
  std::unique_ptr<TZVFMSCommandRouter> fClient;
  TRef<TFontLibGroupManagerNode> fGroups;
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReady = false;  // guarded by fLock
};

// One host thread's waiting place: the callback signals it.
struct Waiter {
  Waiter() : fAnswered("Bench.Waiter", false, true) {}
  static void ZVF_STDCALL Ready(void* aUserData, uint32_t, const uint8_t*, uint32_t) {
    static_cast<Waiter*>(aUserData)->fAnswered.Signal();
  }
  TEventObject fAnswered;
};

// Seconds per round trip of one thread issuing aRounds requests one after
// the other; false in aOk when an answer did not come.
double RoundTrips(IFontLibGroupManager* aGroups, int aRounds, bool& aOk) {
  Waiter waiter;
  const auto start = Clock::now();
  for (int i = 0; i < aRounds; ++i) {
    aGroups->RequestList(&Waiter::Ready, &waiter);
    if (!waiter.fAnswered.WaitFor(10000)) {
      aOk = false;
      break;
    }
  }
  return Seconds(Clock::now() - start) / aRounds;
}

// Requests per second with aThreads host threads, each issuing aRounds.
double Throughput(IFontLibGroupManager* aGroups, int aThreads, int aRounds, bool& aOk) {
  std::vector<std::thread> threads;
  std::atomic<bool> ok{true};
  const auto start = Clock::now();
  for (int t = 0; t < aThreads; ++t) {
    threads.emplace_back([&] {
      bool mine = true;
      RoundTrips(aGroups, aRounds, mine);
      if (!mine) ok = false;
    });
  }
  for (std::thread& thread : threads) thread.join();
  aOk = aOk && ok;
  return aThreads * aRounds / Seconds(Clock::now() - start);
}

// Load: aThreads host threads issuing aRounds requests each; requests per
// second and process CPU seconds per request.
struct LoadFigures {
  double fPerSecond = 0;
  double fCpuPerRequest = 0;
};

LoadFigures Load(IFontLibGroupManager* aGroups, int aThreads, int aRounds, bool& aOk) {
  const std::clock_t cpuStart = std::clock();
  const double perSecond = Throughput(aGroups, aThreads, aRounds, aOk);
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  return {perSecond, cpu / (static_cast<double>(aThreads) * aRounds)};
}

// ---------------------------------------------------------------------------
// Matching: a node on no router (commands go nowhere), aInFlight requests
// filed, then answered newest first; seconds per answer.
void ZVF_STDCALL Ignore(void*, uint32_t, const uint8_t*, uint32_t) {}

double MatchCost(int aInFlight, int aRepeats) {
  TRef<TFontLibGroupManagerNode> node = TZVFMSCommandNode::Create<TFontLibGroupManagerNode>(nullptr);
  std::vector<TManagedRef<TZVFMSCommand>> answers;
  double total = 0;
  for (int r = 0; r < aRepeats; ++r) {
    std::vector<uint32_t> ids;
    ids.reserve(static_cast<size_t>(aInFlight));
    for (int i = 0; i < aInFlight; ++i) ids.push_back(node->RequestList(&Ignore, nullptr));
    answers.clear();
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
      uint8_t payload[8] = {};
      StoreLE32(payload, *it);
      auto answer = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::CreateCopyBuffer(payload, sizeof payload));
      answer->SetCommandSig(TFontLibGroupManagerNode::kReadyCode);
      answers.push_back(std::move(answer));
    }
    const auto start = Clock::now();
    for (auto& answer : answers) node->DeliverCommand(answer.get());
    total += Seconds(Clock::now() - start);
  }
  return total / (static_cast<double>(aInFlight) * aRepeats);
}

}  // namespace

int main(int argc, char** argv) {
  const int loadRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  bool ok = true;
  double raw = 0, ours = 0, one = 0, eight = 0;
  LoadFigures load;
  {
    Connection connection;
    if (!connection.Ready()) {
      std::printf("feature requests: no connection\n");
      return 1;
    }
    RoundTrips(connection.Groups(), 200, ok);  // warm up
    // Interleaved, so that a busy neighbour on the machine weighs on both alike.
    std::vector<double> raws, ourss;
    for (int i = 0; i < 7; ++i) {
      raws.push_back(RawPingPong(2000));
      ourss.push_back(RoundTrips(connection.Groups(), 2000, ok));
    }
    std::sort(raws.begin(), raws.end());
    std::sort(ourss.begin(), ourss.end());
    raw = raws[3];
    ours = ourss[3];
    one = Median(5, [&] { return Throughput(connection.Groups(), 1, 2000, ok); });
    eight = Median(5, [&] { return Throughput(connection.Groups(), 8, 500, ok); });
    load = Load(connection.Groups(), 8, loadRounds, ok);
  }
  const double match10 = Median(5, [] { return MatchCost(10, 2000); });
  const double match10k = Median(5, [] { return MatchCost(10000, 4); });
  if (!ok) std::printf("feature requests: some answers did not come\n");
  std::printf("feature round trip: request -> callback %.1f us, raw socket ping-pong %.1f us, ratio %.2f (goal <= 2.50)\n",
              ours * 1e6, raw * 1e6, ours / raw);
  std::printf("feature throughput: 8 host threads %.0f requests/s, 1 thread %.0f requests/s, ratio %.2f\n", eight, one,
              eight / one);
  std::printf("feature load: 8 host threads x %d requests through one connection: %.0f requests/s, %.1f us CPU per "
              "request (both ends)\n",
              loadRounds, load.fPerSecond, load.fCpuPerRequest * 1e6);
  std::printf("answer matching: 10,000 in flight (reverse order) %.0f ns per answer, 10 in flight %.0f ns, ratio %.2f (goal: flat)\n",
              match10k * 1e9, match10 * 1e9, match10k / match10);
  return ok ? 0 : 1;
}
