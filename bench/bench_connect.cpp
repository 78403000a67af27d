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

namespace {

constexpr int kRuns = 50;
constexpr uint32_t kRunTimeoutMs = 30000;
constexpr const char kServiceName[] = "ZVfms";
constexpr const char kPipeName[] = "{40E33C4F-9FC7-4200-A644-EDFA14AF1D74}";

// build/bench/bench/bench_connect -> build/bench/<aName>
std::string BuildFile(const std::string& aName) {
  const std::filesystem::path self(platform::CurrentExecutablePath());
  return (self.parent_path().parent_path() / aName).string();
}

double Seconds(int64_t aCounts) { return static_cast<double>(aCounts) / static_cast<double>(platform::HighResFrequency()); }

// ---------------------------------------------------------------------------
// One run (a child process).

// The host: waits for OnReady and for the stop method.
class Host final : public IFontLibClient {
 public:
  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID&, void** aObject) override {
    if (aObject != nullptr) *aObject = nullptr;
    return kE_NOINTERFACE;
  }
  uint32_t ZVF_STDCALL AddRef() override { return 1; }
  uint32_t ZVF_STDCALL Release() override { return 1; }
  void ZVF_STDCALL Reserved() override {}
  void ZVF_STDCALL OnConnected() override {}
  void ZVF_STDCALL OnReady() override { Set(fReady); }
  void ZVF_STDCALL OnDisconnected() override { Set(fFailed); }
  void ZVF_STDCALL OnServiceStarting() override { Set(fFailed); }
  void ZVF_STDCALL OnServiceStopping() override { Set(fFailed); }
  void ZVF_STDCALL OnFatalError(int32_t, const WideChar*, int32_t) override { Set(fFailed); }
  static void ZVF_STDCALL Stopped(uintptr_t aUserData) { reinterpret_cast<Host*>(aUserData)->Set(reinterpret_cast<Host*>(aUserData)->fStopped); }

  // True once ready; false on any other outcome or after 10 s.
  bool WaitReady() {
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait_for(lock, std::chrono::seconds(10), [this] { return fReady || fFailed; });
    return fReady;
  }
  bool WaitStopped() {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, std::chrono::seconds(10), [this] { return fStopped; });
  }

 private:
  void Set(bool& aFlag) {
    std::lock_guard<std::mutex> guard(fLock);
    aFlag = true;
    fChanged.notify_all();
  }
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReady = false;    // guarded by fLock
  bool fFailed = false;   // guarded by fLock
  bool fStopped = false;  // guarded by fLock
};

TZVFMSAppInfo AppInfo() {
  TZVFMSAppInfo info;
  std::memset(&info, 0, sizeof info);
  info.Size = kZVFMSAppInfoSize;
  std::memcpy(info.Id, u"BNCH", 8);
  info.Version = {1, 0, 0, 0};
  return info;
}

// Load, GetClientInterface, Connect, OnReady; the seconds it took, or < 0.
double ConnectToReady() {
  const int64_t start = platform::HighResCounter();
  std::string error;
  platform::DynLib* lib = platform::DynLibLoad(BuildFile(ZVFONTLIB_LIBRARY_FILE), error);
  if (lib == nullptr) {
    std::fprintf(stderr, "bench_connect: %s\n", error.c_str());
    return -1;
  }
  const auto getClient = reinterpret_cast<TGetClientInterface>(platform::DynLibSymbol(lib, "GetClientInterface"));
  const auto finalize = reinterpret_cast<TFinalizeLibrary>(platform::DynLibSymbol(lib, "FinalizeLibrary"));
  const auto isInstalled = reinterpret_cast<TBoolQuery>(platform::DynLibSymbol(lib, "IsServiceInstalled"));
  Host host;
  TZVFMSAppInfo info = AppInfo();
  IZVFMSClient* client = nullptr;
  double seconds = -1;
  if (getClient != nullptr && finalize != nullptr && isInstalled != nullptr && isInstalled() &&
      getClient(&info, &host, &client) == kGetClientOk && client->Connect() == 0 && host.WaitReady()) {
    seconds = Seconds(platform::HighResCounter() - start);
  }
  if (client != nullptr) {
    client->Disconnect(&Host::Stopped, reinterpret_cast<uintptr_t>(&host));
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

double Median(std::vector<double> aValues) {
  if (aValues.empty()) return 0;
  std::sort(aValues.begin(), aValues.end());
  const size_t middle = aValues.size() / 2;
  return aValues.size() % 2 == 1 ? aValues[middle] : (aValues[middle - 1] + aValues[middle]) / 2;
}

// zvfmsd under the service's real names in a private runtime directory.
class StandIn {
 public:
  bool Start() {
    namespace fs = std::filesystem;
    fDir = (fs::temp_directory_path() / ("zvfms-bench-" + std::to_string(platform::CurrentProcessId()))).string();
    fs::create_directories(fDir);
    fs::permissions(fDir, fs::perms::owner_all, fs::perm_options::replace);
    if (!platform::EnvironmentSet("ZVFMS_RUNTIME_DIR", fDir)) return false;
    gResultFile = fDir + "/run.result";
    fChild = platform::ChildStart(BuildFile("zvfmsd"), {"--quiet"}).child;
    if (fChild == nullptr) return false;
    // Its state comes with no event: look every 5 ms, for at most 10 s.
    for (int i = 0; i < 2000; ++i) {
      if (Running()) return true;
      if (platform::ChildWait(fChild, 5) != platform::kProcessRunTimedOut) return false;
    }
    return false;
  }
  ~StandIn() {
    if (fChild != nullptr) {
      platform::ChildRequestStop(fChild);
      platform::ChildWait(fChild, 10000);
      platform::ChildClose(fChild);
    }
    std::error_code ignored;
    if (!fDir.empty()) std::filesystem::remove_all(fDir, ignored);
  }

 private:
  bool Running() const {
    const platform::ServiceOpenResult manager = platform::ServiceManagerOpen();
    if (manager.handle == nullptr) return false;
    const platform::ServiceOpenResult service =
        platform::ServiceOpen(manager.handle, platform::Utf8ToUtf16(kServiceName), platform::kServiceQueryStatusAccess);
    platform::ServiceStatus status;
    const bool running = service.handle != nullptr && platform::ServiceQueryStatus(service.handle, status) &&
                         status.state == platform::kServiceRunning &&
                         status.processId == platform::ChildProcessId(fChild);
    platform::ServiceHandleClose(service.handle);
    platform::ServiceHandleClose(manager.handle);
    return running;
  }

  std::string fDir;
  platform::ChildProcess* fChild = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--one-run") == 0) return OneRun(argv[2], argv[3]);

  StandIn service;
  if (!service.Start()) {
    std::fprintf(stderr, "bench_connect: zvfmsd did not start (%s)\n", BuildFile("zvfmsd").c_str());
    return 1;
  }
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double connect = Median(gConnect);
  const double baseline = Median(gBaseline);
  if (gConnect.size() == kRuns && baseline > 0) {
    std::printf("connect: load + GetClientInterface + Connect until OnReady in a fresh process, median of %d: %.2f ms "
                "(target < 5 ms); opening the pipe alone %.3f ms, ratio %.1f\n",
                kRuns, connect * 1e3, baseline * 1e3, connect / baseline);
  }
  return 0;
}
