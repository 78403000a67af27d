// Token stream speed, as figures measured in one run:
//   - 1,000,000 Cardinal tokens written and read back: nanoseconds per token;
//   - a 1 MiB data block through serializer and deserializer against two
//     memcpy of the same size (writer copy + reader copy): speed ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "utils/serialization.h"

namespace {

constexpr int kTokenCount = 1000000;
constexpr int64_t kBlockSize = 1 << 20;

void BM_CardinalTokens(benchmark::State& aState) {
  uint64_t sum = 0;
  for (auto _ : aState) {
    TBinarySerializer writer;
    for (uint32_t i = 0; i < kTokenCount; ++i) writer.Write(i);
    TBinaryDeSerializer reader(writer.Data(), writer.Size(), false);
    for (int i = 0; i < kTokenCount; ++i) sum += reader.ReadCardinal();
    benchmark::DoNotOptimize(sum);
  }
  aState.SetItemsProcessed(aState.iterations() * kTokenCount);
}
BENCHMARK(BM_CardinalTokens)->Unit(benchmark::kMillisecond);

void BM_DataBlockSerializer(benchmark::State& aState) {
  std::vector<uint8_t> source(kBlockSize, 0x5A);
  std::vector<uint8_t> dest(kBlockSize);
  for (auto _ : aState) {
    TBinarySerializer writer;
    writer.Write(source.data(), kBlockSize);
    TBinaryDeSerializer reader(writer.Data(), writer.Size(), false);
    reader.Read(dest.data(), kBlockSize);
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  aState.SetBytesProcessed(aState.iterations() * kBlockSize);
}
BENCHMARK(BM_DataBlockSerializer)->Unit(benchmark::kMicrosecond);

void BM_DataBlockTwoMemcpy(benchmark::State& aState) {
  std::vector<uint8_t> source(kBlockSize, 0x5A);
  std::vector<uint8_t> middle(kBlockSize);
  std::vector<uint8_t> dest(kBlockSize);
  for (auto _ : aState) {
    std::memcpy(middle.data(), source.data(), kBlockSize);
    benchmark::ClobberMemory();
    std::memcpy(dest.data(), middle.data(), kBlockSize);
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  aState.SetBytesProcessed(aState.iterations() * kBlockSize);
}
BENCHMARK(BM_DataBlockTwoMemcpy)->Unit(benchmark::kMicrosecond);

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

  const double tokens = reporter.Seconds("BM_CardinalTokens");
  const double block = reporter.Seconds("BM_DataBlockSerializer");
  const double memcpys = reporter.Seconds("BM_DataBlockTwoMemcpy");
  std::printf("\n");
  if (tokens > 0) {
    std::printf("serialization: Cardinal token write+read: %.2f ns per token (%d tokens)\n",
                tokens * 1e9 / kTokenCount, kTokenCount);
  }
  if (block > 0 && memcpys > 0) {
    std::printf("serialization: 1 MiB data block writer+reader %.1f us, two memcpy %.1f us: %.2fx memcpy speed (target >= 0.5x)\n",
                block * 1e6, memcpys * 1e6, memcpys / block);
  }
  return 0;
}
