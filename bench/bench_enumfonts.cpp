// Font snapshot speed, as a ratio measured in one run: a full snapshot
// (enumerate, group, hash, serialize) against the bare platform enumeration of
// the same fonts. The unchanged-set check of the status monitor (enumerate +
// hash, once per period) is shown beside it.
//
// The fonts: on Linux the 10,000 fonts the bench build generates
// (scripts/gen-test-fonts.py into ZVF_BENCH_FONT_DIR), and only those:
// fontconfig is pointed at a configuration that lists that directory alone,
// with its cache in a temporary directory. Without them, the session's fonts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "fontlib/nodes/fontstatusmonitor/loadedmonitor.h"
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

// The grouping alone: the fonts of one enumeration, recorded once, replayed
// into Refresh (what the snapshot adds to the platform's enumeration).
std::vector<platform::EnumeratedFont>& Recorded() {
  static std::vector<platform::EnumeratedFont> fonts;
  return fonts;
}
void RecordFont(const platform::EnumeratedFont& aFont, void* aContext) {
  static_cast<std::vector<platform::EnumeratedFont>*>(aContext)->push_back(aFont);
}
void ReplayRecorded(platform::FontVisitor aVisitor, void* aContext) {
  for (const platform::EnumeratedFont& font : Recorded()) aVisitor(font, aContext);
}

void BM_GroupRecorded(benchmark::State& aState) {
  if (Recorded().empty()) platform::FontEnumerate(&RecordFont, &Recorded());
  TEnumFonts fonts(&ReplayRecorded);
  TLockGuard<TCriticalSection> guard(fonts);
  for (auto _ : aState) {
    fonts.Refresh();
    benchmark::DoNotOptimize(fonts.StyleCount());
  }
}
BENCHMARK(BM_GroupRecorded)->Unit(benchmark::kMillisecond);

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

// Points fontconfig at the generated fonts alone; before its first use. The
// description of the font set for the summary line.
std::string UseGeneratedFonts(const std::filesystem::path& aDir) {
#if defined(ZVF_BENCH_FONT_DIR) && !defined(_WIN32)
  namespace fs = std::filesystem;
  const fs::path& dir = aDir;
  fs::create_directories(dir);
  const fs::path config = dir / "fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n  <dir>"
                        << ZVF_BENCH_FONT_DIR << "</dir>\n  <cachedir>" << (dir / "cache").string()
                        << "</cachedir>\n</fontconfig>\n";
  platform::EnvironmentSet("FONTCONFIG_FILE", config.string());
  return "the 10,000 generated fonts";
#else
  (void)aDir;
  return "the session's fonts";
#endif
}

size_t CountFonts() {
  size_t fonts = 0;
  platform::FontEnumerate(&CountFont, &fonts);  // the first call also builds fontconfig's cache
  return fonts;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path configDir =
      std::filesystem::temp_directory_path() / ("zvf-bench-fontconfig-" + std::to_string(platform::CurrentProcessId()));
  const std::string fontSet = UseGeneratedFonts(configDir);
  const size_t fonts = CountFonts();
  benchmark::Initialize(&argc, argv);
  TRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double bare = reporter.Seconds("BM_PlatformEnumerate");
  const double snapshot = reporter.Seconds("BM_Snapshot");
  const double check = reporter.Seconds("BM_UnchangedCheck");
  const double grouping = reporter.Seconds("BM_GroupRecorded");
  std::printf("\n");
  if (bare > 0 && snapshot > 0 && check > 0) {
    std::printf("enumfonts: snapshot of %s (%zu) %.2f ms, bare platform enumeration %.2f ms: %.2fx (goal 1.5x); "
                "unchanged-set check %.2f ms per %u s period: %.2fx the enumeration, %.4f%% of one core\n",
                fontSet.c_str(), fonts, snapshot * 1e3, bare * 1e3, snapshot / bare, check * 1e3,
                TFontLibLoadedMonitor::kCheckPeriodMs / 1000, check / bare,
                100.0 * check * 1e3 / TFontLibLoadedMonitor::kCheckPeriodMs);
  }
  if (bare > 0 && grouping > 0) {
    std::printf("enumfonts: grouping alone (the same fonts replayed) %.2f ms: %.2fx the enumeration\n",
                grouping * 1e3, grouping / bare);
  }
  std::error_code ignored;
  std::filesystem::remove_all(configDir, ignored);
  return 0;
}
