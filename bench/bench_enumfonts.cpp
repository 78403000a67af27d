// Font snapshot speed, as ratios measured in one run: a full snapshot
// (enumerate, group, hash, serialize) against the bare platform enumeration of
// the same fonts, and against a raw FcFontList reading the same fields
// (fontconfig's own list and destroy, nothing of ours). The unchanged-set
// check of the status monitor (once per period; with no font directory
// changed, only the platform's stamp) is shown beside it.
//
// The fonts: on Linux the 10,000 fonts the bench build generates
// (scripts/gen-test-fonts.py into ZVF_BENCH_FONT_DIR), and only those:
// fontconfig is pointed at a configuration that lists that directory alone,
// with its cache in a temporary directory. Without them, the session's fonts.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "fontlib/nodes/fontstatusmonitor/loadedmonitor.h"
#include "support/bench_support.h"
#include "support/counters.h"
#include "support/gbench_figures.h"
#include "utils/enumfonts.h"

ZVF_BENCH_COUNTING_ALLOCATOR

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
BENCHMARK(BM_PlatformEnumerate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The raw baseline: fontconfig's list of every font with the fields the
// platform enumeration asks for, each read once, then the list destroyed.
// Returns the number of fonts listed.
size_t RawFcFontListOnce() {
  FcPattern* all = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_SLANT, FC_WEIGHT, FC_SPACING,
                                          FC_SYMBOL, FC_FONTFORMAT, FC_SCALABLE, FC_VARIABLE,
                                          static_cast<char*>(nullptr));
  FcFontSet* set = FcFontList(nullptr, all, objects);
  size_t fonts = 0;
  uint64_t sink = 0;
  for (int i = 0; set != nullptr && i < set->nfont; ++i) {
    FcPattern* pattern = set->fonts[i];
    FcChar8* text = nullptr;
    int value = 0;
    FcBool flag = FcFalse;
    for (const char* name : {FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_FONTFORMAT}) {
      if (FcPatternGetString(pattern, name, 0, &text) == FcResultMatch) sink += text[0];
    }
    for (const char* name : {FC_SLANT, FC_WEIGHT, FC_SPACING}) {
      if (FcPatternGetInteger(pattern, name, 0, &value) == FcResultMatch) sink += static_cast<uint64_t>(value);
    }
    for (const char* name : {FC_SYMBOL, FC_SCALABLE, FC_VARIABLE}) {
      if (FcPatternGetBool(pattern, name, 0, &flag) == FcResultMatch) sink += static_cast<uint64_t>(flag);
    }
    ++fonts;
  }
  benchmark::DoNotOptimize(sink);
  if (set != nullptr) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(all);
  return fonts;
}

void BM_RawFcFontList(benchmark::State& aState) {
  size_t fonts = 0;
  for (auto _ : aState) fonts = RawFcFontListOnce();
  aState.counters["fonts"] = static_cast<double>(fonts);
}
BENCHMARK(BM_RawFcFontList)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One full snapshot: enumerate, group, hash, serialize. aFonts is locked.
void SnapshotOnce(TEnumFonts& aFonts) ZVF_REQUIRES(aFonts) {
  aFonts.Refresh();
  benchmark::DoNotOptimize(aFonts.Hash());
  benchmark::DoNotOptimize(aFonts.SerializeSnapshot(1));
}

void BM_Snapshot(benchmark::State& aState) {
  TEnumFonts fonts;
  TLockGuard<TCriticalSection> guard(fonts);
  for (auto _ : aState) SnapshotOnce(fonts);
  aState.counters["styles"] = static_cast<double>(fonts.StyleCount());
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The status monitor's periodic check with no font directory changed: the
// platform's stamp says so and the snapshot is kept.
void BM_UnchangedCheck(benchmark::State& aState) {
  TEnumFonts fonts;
  TLockGuard<TCriticalSection> guard(fonts);
  fonts.Refresh();
  for (auto _ : aState) {
    benchmark::DoNotOptimize(fonts.RefreshIfChanged());
    benchmark::DoNotOptimize(fonts.Hash());
  }
}
BENCHMARK(BM_UnchangedCheck)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The grouping alone: the fonts of one enumeration, recorded once, replayed
// into Refresh (what the snapshot adds to the platform's enumeration).
std::vector<platform::EnumeratedFont>& Recorded() {
  static std::vector<platform::EnumeratedFont> fonts;
  return fonts;
}
void RecordFont(const platform::EnumeratedFont& aFont, void* aContext) {
  static_cast<std::vector<platform::EnumeratedFont>*>(aContext)->push_back(aFont);
}
void ReplayRecorded(platform::FontVisitor aVisitor, void* aContext, uint64_t) {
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

// The allocations (operator new) of one snapshot, per font, after a first
// snapshot that filled whatever the object keeps from one refresh to the next.
double SnapshotAllocationsPerFont() {
  TEnumFonts fonts;
  TLockGuard<TCriticalSection> guard(fonts);
  fonts.Refresh();
  benchmark::DoNotOptimize(fonts.SerializeSnapshot(1));
  const uint64_t before = zvfbench::gAllocations.load(std::memory_order_relaxed);
  fonts.Refresh();
  benchmark::DoNotOptimize(fonts.Hash());
  benchmark::DoNotOptimize(fonts.SerializeSnapshot(1));
  const uint64_t allocations = zvfbench::gAllocations.load(std::memory_order_relaxed) - before;
  return fonts.StyleCount() == 0 ? 0.0 : static_cast<double>(allocations) / fonts.StyleCount();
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
  const double allocationsPerFont = SnapshotAllocationsPerFont();
  zvfbench::TFigures figures;
  zvfbench::RunBenchmarks(argc, argv, figures, true);

  // The ratio's two sides run interleaved, one pass each per round, so that
  // both see the same moments of a shared machine.
  constexpr int kRounds = 21;
  zvfbench::TPair pair;
  {
    TEnumFonts kept;
    TLockGuard<TCriticalSection> guard(kept);
    SnapshotOnce(kept);  // the object keeps what one refresh fills for the next
    pair = zvfbench::Interleaved(
        kRounds,
        [&]() ZVF_REQUIRES(kept) {
          const zvfbench::Clock::time_point start = zvfbench::Clock::now();
          SnapshotOnce(kept);
          return zvfbench::SecondsSince(start);
        },
        [] {
          const zvfbench::Clock::time_point start = zvfbench::Clock::now();
          RawFcFontListOnce();
          return zvfbench::SecondsSince(start);
        });
  }
  const double raw = pair.fBaseline;
  const double bare = figures.Seconds("BM_PlatformEnumerate");
  const double snapshot = pair.fOurs;
  const double check = figures.Seconds("BM_UnchangedCheck");
  const double grouping = figures.Seconds("BM_GroupRecorded");
  if (raw > 0 && snapshot > 0) {
    zvfbench::Report("snapshot of %s (%zu): %.2f ms, raw FcFontList of the same fields %.2f ms, ratio %.2f (goal <= "
                     "1.30; medians of 21 interleaved rounds); %.1f allocations per font",
                     fontSet.c_str(), fonts, snapshot * 1e3, raw * 1e3, snapshot / raw, allocationsPerFont);
  }
  if (bare > 0 && snapshot > 0 && check > 0) {
    zvfbench::Report("enumfonts: snapshot %.2f ms, bare platform enumeration %.2f ms: %.2fx (goal 1.5x); "
                     "unchanged-set check %.3f ms per %u s period: %.4fx the enumeration, %.4f%% of one core",
                     snapshot * 1e3, bare * 1e3, snapshot / bare, check * 1e3,
                     TFontLibLoadedMonitor::kCheckPeriodMs / 1000, check / bare,
                     100.0 * check * 1e3 / TFontLibLoadedMonitor::kCheckPeriodMs);
  }
  if (bare > 0 && grouping > 0) {
    zvfbench::Report("enumfonts: grouping alone (the same fonts replayed) %.2f ms: %.2fx the enumeration",
                     grouping * 1e3, grouping / bare);
  }
  std::error_code ignored;
  std::filesystem::remove_all(configDir, ignored);
  return 0;
}
