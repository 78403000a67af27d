// From nothing to a ready connection, as a host sees it: load the shared
// library, GetClientInterface, Connect, until OnReady, against a running
// zvfmsd. Every run is a fresh process (a second start of this program with
// --one-run), because only a fresh process pays what a host pays: loading the
// library, its one-time initialization, its threads and the handshake. The
// baseline, measured the same way in the same run: a fresh process that only
// opens the service's pipe.
//
// The driver runs zvfmsd in a private runtime directory under the service's
// real names, so the library finds it as it would find the service. Each run
// times itself and leaves the figure in a file; the driver reports the medians
// of 50 runs each and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "fontlibapi/fontlibapi.h"
#include "platform/dynlib.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/service.h"
#include "support/bench_support.h"
#include "support/connection.h"
#include "support/gbench_figures.h"

namespace {

constexpr int kRuns = 50;
constexpr uint32_t kRunTimeoutMs = 30000;
constexpr const char kPipeName[] = "{40E33C4F-9FC7-4200-A644-EDFA14AF1D74}";

double Seconds(int64_t aCounts) { return static_cast<double>(aCounts) / static_cast<double>(platform::HighResFrequency()); }

// ---------------------------------------------------------------------------
// One run (a child process).

// Load, GetClientInterface, Connect, OnReady; the seconds it took, or < 0.
double ConnectToReady() {
  const int64_t start = platform::HighResCounter();
  std::string error;
  platform::DynLib* lib = platform::DynLibLoad(zvfbench::BuiltProgram(ZVFONTLIB_LIBRARY_FILE), error);
  if (lib == nullptr) {
    std::fprintf(stderr, "bench_connect: %s\n", error.c_str());
    return -1;
  }
  const auto getClient = reinterpret_cast<TGetClientInterface>(platform::DynLibSymbol(lib, "GetClientInterface"));
  const auto finalize = reinterpret_cast<TFinalizeLibrary>(platform::DynLibSymbol(lib, "FinalizeLibrary"));
  const auto isInstalled = reinterpret_cast<TBoolQuery>(platform::DynLibSymbol(lib, "IsServiceInstalled"));
  zvfbench::TBenchHost host;
  TZVFMSAppInfo info = zvfbench::BenchAppInfo(u"BNCH");
  IZVFMSClient* client = nullptr;
  double seconds = -1;
  if (getClient != nullptr && finalize != nullptr && isInstalled != nullptr && isInstalled() &&
      getClient(&info, &host, &client) == kGetClientOk && client->Connect() == 0 && host.WaitReady()) {
    seconds = Seconds(platform::HighResCounter() - start);
  }
  if (client != nullptr) {
    client->Disconnect(&zvfbench::TBenchHost::Stopped, reinterpret_cast<uintptr_t>(&host));
    host.WaitStopped();
    client->Release();
  }
  if (finalize != nullptr) finalize();
  platform::DynLibFree(lib);
  return seconds;
}

// The baseline: open the service's pipe; the seconds it took, or < 0.
double OpenPipe() {
  const int64_t start = platform::HighResCounter();
  const platform::PipeOpenResult opened = platform::PipeOpen(u"\\\\.\\pipe\\" + platform::Utf8ToUtf16(kPipeName));
  const double seconds = opened.pipe != nullptr ? Seconds(platform::HighResCounter() - start) : -1;
  platform::PipeClose(opened.pipe);
  return seconds;
}

int OneRun(const std::string& aWhat, const std::string& aResultFile) {
  const double seconds = aWhat == "connect" ? ConnectToReady() : OpenPipe();
  if (seconds < 0) return 1;
  std::ofstream(aResultFile) << seconds << "\n";
  return 0;
}

// ---------------------------------------------------------------------------
// The driver.

std::string gResultFile;                // set by main before the benchmarks run
std::vector<double> gConnect, gBaseline;  // seconds per run; the benchmark thread only

// Runs one fresh process and returns the time it measured, or < 0.
double Run(const char* aWhat) {
  std::filesystem::remove(gResultFile);
  if (platform::ProcessRun(platform::CurrentExecutablePath(), {"--one-run", aWhat, gResultFile}, kRunTimeoutMs) != 0) {
    return -1;
  }
  double seconds = -1;
  std::ifstream(gResultFile) >> seconds;
  return seconds;
}

void Measure(benchmark::State& aState, const char* aWhat, std::vector<double>& aSamples) {
  for (auto _ : aState) {
    const double seconds = Run(aWhat);
    if (seconds < 0) {
      aState.SkipWithError("a run failed");
      break;
    }
    aState.SetIterationTime(seconds);
    aSamples.push_back(seconds);
  }
}

void BM_LoadConnectUntilReady(benchmark::State& aState) { Measure(aState, "connect", gConnect); }
BENCHMARK(BM_LoadConnectUntilReady)->Iterations(1)->Repetitions(kRuns)->UseManualTime()->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_OpenPipeBaseline(benchmark::State& aState) { Measure(aState, "pipe", gBaseline); }
BENCHMARK(BM_OpenPipeBaseline)->Iterations(1)->Repetitions(kRuns)->UseManualTime()->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--one-run") == 0) return OneRun(argv[2], argv[3]);

  zvfbench::TStandInService service;
  if (!service.Start("connect")) {
    std::fprintf(stderr, "bench_connect: zvfmsd did not start (%s)\n", zvfbench::BuiltProgram("zvfmsd").c_str());
    return 1;
  }
  gResultFile = service.RuntimeDir() + "/run.result";
  zvfbench::TFigures figures;
  zvfbench::RunBenchmarks(argc, argv, figures, true);
  const double connect = zvfbench::Median(gConnect);
  const double baseline = zvfbench::Median(gBaseline);
  if (gConnect.size() == kRuns && baseline > 0) {
    zvfbench::Report("connect: load + GetClientInterface + Connect until OnReady in a fresh process, median of %d: %.2f ms "
                "(target < 5 ms); opening the pipe alone %.3f ms, ratio %.1f",
                kRuns, connect * 1e3, baseline * 1e3, connect / baseline);
  }
  return 0;
}
