// Loading and unloading fonts, per font, as ratios measured in one run: the
// service's work queues through the loader ("QLOD" then "QUNL" of 1,000
// generated fonts: list read, every item carried out, answer written) against
// the bare platform add and remove of the same files (the same calls: every
// add taken back until a remove fails; each item's result checked), and both against
// writing each font file once (the same bytes to a new file, no sync).
// The fonts, the user's font folders and fontconfig's cache live in a
// temporary directory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/bench_support.h"
#include "support/gbench_figures.h"
#include "fontlib/nodes/fontoperator/loader.h"
#include "platform/fontresources.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "zvfmsapi/nodes/fontoperator.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFonts = 1000;

struct Fixture {
  fs::path dir;
  std::vector<std::u16string> fonts;
  std::vector<std::string> bytes;
  bool ok = false;

  Fixture() {
    dir = fs::temp_directory_path() / ("zvf-bench-fontres-" + std::to_string(platform::CurrentProcessId()));
    fs::create_directories(dir / "fonts");
    platform::EnvironmentSet("HOME", dir.string());
    platform::EnvironmentSet("XDG_DATA_HOME", (dir / "data").string());
    platform::EnvironmentSet("XDG_CACHE_HOME", (dir / "cache").string());
    platform::EnvironmentSet("XDG_CONFIG_HOME", (dir / "config").string());
    const int rc = platform::ProcessRun(
        "/usr/bin/python3",
        {std::string(ZVF_SOURCE_DIR) + "/scripts/gen-test-fonts.py", (dir / "fonts").string(), "--count",
         std::to_string(kFonts), "--prefix", "ZvfBench"},
        600000);
    if (rc != 0) {
      std::fprintf(stderr, "bench_fontresources: generating the fonts failed (%d)\n", rc);
      return;
    }
    for (int i = 0; i < kFonts; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "ZvfBench%05d.ttf", i);
      const fs::path path = dir / "fonts" / name;
      fonts.push_back(platform::Utf8ToUtf16(path.string()));
      std::ifstream in(path, std::ios::binary);
      bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ok = true;
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

Fixture& Fonts() {
  static Fixture sFixture;
  return sFixture;
}

RawByteString Queue(TFontOperationFlag aStep) {
  TRemoteFontOpList list;
  for (int i = 0; i < kFonts; ++i) {
    TRemoteFontOpItem item;
    item.fFontOpId = i + 1;
    item.fOpFlags = FlagBit(aStep);
    (aStep == fifLoad ? item.fNewPath : item.fOldPath) = Fonts().fonts[static_cast<size_t>(i)];
    list.fItems.push_back(std::move(item));
  }
  return BuildWorkQueue(1, list.Serialize(), false);
}

// What the node does with one queue: read it, carry it out, write the answer.
// The items whose aStep succeeded (every one should).
int RunQueue(const RawByteString& aPayload, TFontOperationFlag aStep) {
  TWorkQueue queue;
  ParseWorkQueue(reinterpret_cast<const uint8_t*>(aPayload.data()), aPayload.size(), queue);
  TRemoteFontOpList list;
  list.DeSerialize(queue.fList, queue.fListSize);
  TFontLibFontLoader().Process(list);
  benchmark::DoNotOptimize(BuildWorkQueue(queue.fQueueId, list.Serialize(), true).size());
  int done = 0;
  for (const TRemoteFontOpItem& item : list.fItems) done += HasFlag(item.fOpFlags, aStep) ? 1 : 0;
  return done;
}

void BM_PlatformLoadUnload(benchmark::State& aState) {
  if (!Fonts().ok) return aState.SkipWithError("no fonts");
  for (auto _ : aState) {
    int added = 0;
    for (const auto& font : Fonts().fonts) added += platform::AddFontResource(font);
    // The same work as the loader's unload: every add taken back, so removes
    // until one fails (two calls per font loaded once).
    int removed = 0;
    for (const auto& font : Fonts().fonts) {
      while (platform::RemoveFontResource(font)) ++removed;
    }
    if (added != kFonts || removed != kFonts) aState.SkipWithError("a font was not added or removed");
  }
}
BENCHMARK(BM_PlatformLoadUnload)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QueueLoadUnload(benchmark::State& aState) {
  if (!Fonts().ok) return aState.SkipWithError("no fonts");
  const RawByteString load = Queue(fifLoad);
  const RawByteString unload = Queue(fifUnload);
  for (auto _ : aState) {
    if (RunQueue(load, fifLoad) != kFonts || RunQueue(unload, fifUnload) != kFonts) {
      aState.SkipWithError("an item did not succeed");
    }
  }
}
BENCHMARK(BM_QueueLoadUnload)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_WriteFontFiles(benchmark::State& aState) {
  if (!Fonts().ok) return aState.SkipWithError("no fonts");
  const fs::path out = Fonts().dir / "copies";
  fs::create_directories(out);
  std::vector<fs::path> targets;
  for (int i = 0; i < kFonts; ++i) targets.push_back(out / std::to_string(i));
  for (auto _ : aState) {
    for (int i = 0; i < kFonts; ++i) {
      const std::string& bytes = Fonts().bytes[static_cast<size_t>(i)];
      std::ofstream file(targets[static_cast<size_t>(i)], std::ios::binary | std::ios::trunc);
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
}
BENCHMARK(BM_WriteFontFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);


}  // namespace

int main(int argc, char** argv) {
  zvfbench::TFigures reporter;
  zvfbench::RunBenchmarks(argc, argv, reporter, true);

  const double bare = reporter.Seconds("BM_PlatformLoadUnload");
  const double queued = reporter.Seconds("BM_QueueLoadUnload");
  const double write = reporter.Seconds("BM_WriteFontFiles");
  if (bare > 0 && queued > 0 && write > 0) {
    zvfbench::Report("fontresources: load + unload per font %.1f us through the work queues, %.1f us bare platform: "
                "%.2fx; writing the font file once %.1f us (load + unload = %.1fx a write)\n",
                queued * 1e6 / kFonts, bare * 1e6 / kFonts, queued / bare, write * 1e6 / kFonts, queued / write);
  }
  return 0;
}
