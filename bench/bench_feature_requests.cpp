// The request/callback mechanism of the feature nodes, measured against
// baselines of the same run:
//
// 1. Round trip: a host request -> group manager node -> client router ->
//    pipe -> server router -> a service node answering "LRDY" -> pipe ->
//    route job -> the host's callback, against a raw ping-pong of the same
//    bytes (4-byte length + 68-byte header + 9-byte payload) over a Unix
//    stream socket pair with a blocking echo thread. The service end is a
//    server-role router of the library in this process (the code zvfmsd runs
//    as its end, with a node that answers at once, on its connection's thread
//    as a short node may): "in-process service end". zvfmsd's own nodes run on
//    its pool (they write their store), which figure 3 includes.
// 2. Per request: system calls, wake-ups, context switches and allocations of
//    the whole process, the difference between a 12,000- and a 2,000-request
//    run, beside the same counts of the raw ping-pong.
// 3. The same round trip through zvfmsd in its own process, reached through
//    the library's public client as a host reaches it.
// 4. Throughput: 8 host threads issuing requests at once (each waits for its
//    own answer before the next), requests per second, against one thread.
// 5. Load: 8 host threads x 100,000 requests (argv[1] may ask for another
//    count per thread) through one connection: requests per second and the
//    process's CPU time per request (both ends run in this process).
// 6. Matching: the cost of handing an answer to its request with 10,000
//    requests in flight answered in reverse order, against 10 in flight.
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "fontlib/libraryinit.h"
#include "fontlib/nodes/groupmanager/groupmanager.h"
#include "support/bench_support.h"
#include "support/connection.h"
#include "support/counters.h"
#include "threading/synchronisation.h"
#include "utils/endian.h"

ZVF_BENCH_COUNTING_ALLOCATOR

namespace {

using namespace zvfbench;

constexpr uint32_t kPayload = 9;  // an empty block request: id, n = 0, one zero byte
constexpr uint32_t kMessage = kZVFMSPacketHeaderSize + kPayload;
constexpr int kRounds = 7;

// The service's group manager for the bench: answers every request at once
// with an empty block. Short and never waiting, so it is handled on the
// connection's thread (no pool hop on the service side).
class AnsweringService final : public TZVFMSCommandNode {
 public:
  explicit AnsweringService(TZVFMSCommandRouter* aRouter)
      : TZVFMSCommandNode(u"bench groups", TFontLibGroupManagerNode::kNodeSignature, false, aRouter,
                          TZVFMSDelivery::dConnectionThread) {}

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override {
    uint8_t payload[8] = {};
    StoreLE32(payload, LoadLE32(aCommand->Data()));
    auto answer = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::CreateCopyBuffer(payload, sizeof payload));
    Reply(TFontLibGroupManagerNode::kReadyCode, aCommand, answer.get());
  }
};

using TConnection = TInProcessEnd<TFontLibGroupManagerNode, AnsweringService>;

// One host thread's waiting place: the callback signals it. Written as a
// plain POSIX host would (the library's own events are not for hosts): a
// semaphore, one futex wake and one wait per answer.
class Waiter {
 public:
  Waiter() { sem_init(&fAnswered, 0, 0); }
  ~Waiter() { sem_destroy(&fAnswered); }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;
  static void ZVF_STDCALL Ready(void* aUserData, uint32_t, const uint8_t*, uint32_t) {
    sem_post(&static_cast<Waiter*>(aUserData)->fAnswered);
  }
  // Waits for the answer (at most aMs) and takes it.
  bool WaitFor(uint32_t aMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += aMs / 1000;
    deadline.tv_nsec += static_cast<long>(aMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      ++deadline.tv_sec;
      deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
      if (sem_clockwait(&fAnswered, CLOCK_MONOTONIC, &deadline) == 0) return true;
      if (errno != EINTR) return false;
    }
  }

 private:
  sem_t fAnswered;
};

// Seconds per round trip of one thread issuing aRounds requests one after
// the other; false in aOk when an answer did not come.
double RoundTrips(IFontLibGroupManager* aGroups, int aRounds, bool& aOk) {
  Waiter waiter;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < aRounds; ++i) {
    aGroups->RequestList(&Waiter::Ready, &waiter);
    if (!waiter.WaitFor(10000)) {
      aOk = false;
      break;
    }
  }
  return SecondsSince(start) / aRounds;
}

// Requests per second with aThreads host threads, each issuing aRounds.
double Throughput(IFontLibGroupManager* aGroups, int aThreads, int aRounds, bool& aOk) {
  std::vector<std::thread> threads;
  std::atomic<bool> ok{true};
  const Clock::time_point start = Clock::now();
  for (int t = 0; t < aThreads; ++t) {
    threads.emplace_back([&] {
      bool mine = true;
      RoundTrips(aGroups, aRounds, mine);
      if (!mine) ok = false;
    });
  }
  for (std::thread& thread : threads) thread.join();
  aOk = aOk && ok;
  return aThreads * aRounds / SecondsSince(start);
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

// The process's counts per unit of aRun, as the difference between a run of
// 12,000 and one of 2,000 (what starting and ending a run costs cancels out).
template <class F>
TCounts CountsPerUnit(F&& aRun) {
  TCounts small, large;
  {
    TProcessCounters counters;
    const TCounts before = counters.Read();
    aRun(2000);
    small = TProcessCounters::PerUnit(before, counters.Read(), 1);
  }
  {
    TProcessCounters counters;
    const TCounts before = counters.Read();
    aRun(12000);
    large = TProcessCounters::PerUnit(before, counters.Read(), 1);
  }
  return TProcessCounters::PerUnit(small, large, 10000);
}

std::string CountsText(const TCounts& aCounts) {
  char text[200];
  if (aCounts.fSystemCalls < 0) {
    std::snprintf(text, sizeof text, "system calls and wake-ups not countable here (perf events refused), %.1f context switches, %.1f allocations",
                  aCounts.fContextSwitches, aCounts.fAllocations);
  } else {
    std::snprintf(text, sizeof text, "%.1f system calls, %.1f wake-ups, %.1f context switches, %.1f allocations",
                  aCounts.fSystemCalls, aCounts.fWakeUps, aCounts.fContextSwitches, aCounts.fAllocations);
  }
  return text;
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
    const Clock::time_point start = Clock::now();
    for (auto& answer : answers) node->DeliverCommand(answer.get());
    total += SecondsSince(start);
  }
  return total / (static_cast<double>(aInFlight) * aRepeats);
}

// The round trip through zvfmsd in its own process, interleaved with the raw
// ping-pong; false when the service or the connection did not come.
bool ThroughStandIn(TRawPingPong& aRaw, TPair& aFigure, bool& aOk) {
  TStandInService service;
  if (!service.Start("features")) return false;
  TBenchHost host;
  TZVFMSAppInfo info = BenchAppInfo(u"BNCH");
  IZVFMSClient* client = nullptr;
  bool connected = false;
  if (fontlib::GetClientInterface(&info, &host, &client) == kGetClientOk && client->Connect() == kConnectOk &&
      host.WaitReady()) {
    IInterface* intf = nullptr;
    client->GetInterface(GUID_GROUPMANAGER, &intf);
    auto* groups = static_cast<IFontLibGroupManager*>(intf);
    if (groups != nullptr) {
      connected = true;
      RoundTrips(groups, 200, aOk);  // warm up
      aFigure = Interleaved(kRounds, [&] { return RoundTrips(groups, 2000, aOk); }, [&] { return aRaw.Time(2000); });
      groups->Release();
    }
  }
  if (client != nullptr) {
    client->Disconnect(&TBenchHost::Stopped, reinterpret_cast<uintptr_t>(&host));
    host.WaitStopped();
    client->Release();
  }
  fontlib::FinalizeLibrary();
  return connected;
}

}  // namespace

int main(int argc, char** argv) {
  const int loadRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  bool ok = true;
  TRawPingPong raw(kMessage);
  if (!raw.Ok()) {
    std::printf("feature requests: no socket pair\n");
    return 1;
  }
  TPair roundTrip;
  TCounts ours, rawCounts;
  double one = 0, eight = 0;
  LoadFigures load;
  {
    TConnection connection("features");
    if (!connection.Ready()) {
      std::printf("feature requests: no connection\n");
      return 1;
    }
    IFontLibGroupManager* groups = connection.Node();
    RoundTrips(groups, 200, ok);  // warm up
    roundTrip = Interleaved(kRounds, [&] { return RoundTrips(groups, 2000, ok); }, [&] { return raw.Time(2000); });
    ours = CountsPerUnit([&](int aCount) { RoundTrips(groups, aCount, ok); });
    rawCounts = CountsPerUnit([&](int aCount) { raw.Time(aCount); });
    one = MedianOf(5, [&] { return Throughput(groups, 1, 2000, ok); });
    eight = MedianOf(5, [&] { return Throughput(groups, 8, 500, ok); });
    load = Load(groups, 8, loadRounds, ok);
  }
  // The same round trip with every thread of both sides on one CPU (see
  // TPinnedToOneCpu): a new connection and ping-pong, made while pinned.
  TPair pinned;
  {
    TPinnedToOneCpu pin;
    TRawPingPong pinnedRaw(kMessage);
    TConnection pinnedConnection("features-pinned");
    if (pin.Ok() && pinnedRaw.Ok() && pinnedConnection.Ready()) {
      IFontLibGroupManager* groups = pinnedConnection.Node();
      RoundTrips(groups, 200, ok);  // warm up
      pinned = Interleaved(kRounds, [&] { return RoundTrips(groups, 2000, ok); },
                           [&] { return pinnedRaw.Time(2000); });
    }
  }
  const double match10 = MedianOf(5, [] { return MatchCost(10, 2000); });
  const double match10k = MedianOf(5, [] { return MatchCost(10000, 4); });
  TPair standIn;
  const bool standInOk = ThroughStandIn(raw, standIn, ok);
  if (!ok) std::printf("feature requests: some answers did not come\n");
  Report("feature round trip (in-process service end): request -> callback %.1f us, raw socket ping-pong %.1f us, "
         "ratio %.2f (goal <= 1.50)",
         roundTrip.fOurs * 1e6, roundTrip.fBaseline * 1e6, roundTrip.Ratio());
  Report("per request: request -> callback (in-process service end, both ends counted) %s (goal <= 12 system calls, "
         "<= 4 wake-ups); raw socket ping-pong %s",
         CountsText(ours).c_str(), CountsText(rawCounts).c_str());
  if (pinned.fOurs > 0 && pinned.fBaseline > 0) {
    Report("feature round trip pinned to one CPU (in-process service end; every thread of both sides on one CPU): "
           "request -> callback %.1f us, raw socket ping-pong %.1f us, ratio %.2f",
           pinned.fOurs * 1e6, pinned.fBaseline * 1e6, pinned.Ratio());
  } else {
    Report("feature round trip pinned to one CPU: not measured (no affinity or no connection)");
  }
  if (standInOk) {
    Report("feature round trip through zvfmsd (its own process): request -> callback %.1f us, raw socket ping-pong "
           "%.1f us, ratio %.2f",
           standIn.fOurs * 1e6, standIn.fBaseline * 1e6, standIn.Ratio());
  } else {
    Report("feature round trip through zvfmsd: no ready connection to zvfmsd");
    ok = false;
  }
  Report("feature throughput: 8 host threads %.0f requests/s, 1 thread %.0f requests/s, ratio %.2f", eight, one,
         eight / one);
  Report("feature load: 8 host threads x %d requests through one connection (in-process service end): %.0f "
         "requests/s, %.1f us CPU per request (both ends)",
         loadRounds, load.fPerSecond, load.fCpuPerRequest * 1e6);
  Report("answer matching: 10,000 in flight (reverse order) %.0f ns per answer, 10 in flight %.0f ns, ratio %.2f "
         "(goal: flat)",
         match10k * 1e9, match10 * 1e9, match10k / match10);
  return ok ? 0 : 1;
}
