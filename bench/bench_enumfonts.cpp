// Font snapshot speed, as a ratio measured in one run: a full snapshot
// (enumerate, group, hash, serialize) of the fonts this session has, against
// the bare platform enumeration of the same fonts. The unchanged-set check of
// the status monitor (enumerate + hash) is shown beside it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "utils/enumfonts.h"

namespace {

void CountFont(const platform::EnumeratedFont&, void* aContext) { ++*static_cast<size_t*>(aContext); }

void BM_PlatformEnumerate(benchmark::State& aState) {
  size_t fonts = 0;
  for (auto _ : aState) {
    fonts = 0;
    platform::FontEnumerate(&CountFont, &fonts);
    benchmark::DoNotOptimize(fonts);
  }
  aState.counters["fonts"] = static_cast<double>(fonts);
}
BENCHMARK(BM_PlatformEnumerate)->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State& aState) {
  TEnumFonts fonts;
  TLockGuard<TCriticalSection> guard(fonts);
  for (auto _ : aState) {
    fonts.Refresh();
    benchmark::DoNotOptimize(fonts.Hash());
    benchmark::DoNotOptimize(fonts.SerializeSnapshot(1));
  }
  aState.counters["styles"] = static_cast<double>(fonts.StyleCount());
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

void BM_UnchangedCheck(benchmark::State& aState) {
  TEnumFonts fonts;
  TLockGuard<TCriticalSection> guard(fonts);
  for (auto _ : aState) {
    fonts.Refresh();
    benchmark::DoNotOptimize(fonts.Hash());
  }
}
BENCHMARK(BM_UnchangedCheck)->Unit(benchmark::kMillisecond);

// Keeps the seconds per iteration of every benchmark for the summary.
class TRecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    for (const Run& run : aRuns) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        fSeconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(aRuns);
  }
  double Seconds(const std::string& aName) const {
    const auto it = fSeconds.find(aName);
    return it == fSeconds.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> fSeconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double bare = reporter.Seconds("BM_PlatformEnumerate");
  const double snapshot = reporter.Seconds("BM_Snapshot");
  const double check = reporter.Seconds("BM_UnchangedCheck");
  std::printf("\n");
  if (bare > 0 && snapshot > 0 && check > 0) {
    std::printf("enumfonts: snapshot of the session's fonts %.2f ms, bare platform enumeration %.2f ms: %.2fx; "
                "unchanged-set check %.2f ms: %.2fx\n",
                snapshot * 1e3, bare * 1e3, snapshot / bare, check * 1e3, check / bare);
  }
  return 0;
}
