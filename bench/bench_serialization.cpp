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

#include "support/bench_support.h"
#include "support/gbench_figures.h"
#include "utils/serialization.h"

namespace {

constexpr int kTokenCount = 1000000;
// 1,048,576 bytes, one MiB, used for the buffer sizes, the copy lengths and the byte count.
constexpr int64_t kBlockSize = 1 << 20;

void BM_CardinalTokens(benchmark::State& aState) {
  uint64_t sum = 0;
  for (auto _ : aState) {
    TBinarySerializer writer;
    for (uint32_t i = 0; i < kTokenCount; ++i) writer.Write(i);
    TBinaryDeSerializer reader(writer.Data(), writer.Size(), false);
    // Reads back in write order into sum, which outlives the loop, so every read feeds a value
    // that DoNotOptimize keeps.
    for (int i = 0; i < kTokenCount; ++i) sum += reader.ReadCardinal();
    benchmark::DoNotOptimize(sum);
  }
  // Counts each token once per iteration, so the library reports tokens per second beside the
  // time.
  aState.SetItemsProcessed(aState.iterations() * kTokenCount);
}
BENCHMARK(BM_CardinalTokens)->Unit(benchmark::kMillisecond);

void BM_DataBlockSerializer(benchmark::State& aState) {
  std::vector<uint8_t> source(kBlockSize, 0x5A);
  // Allocated before the loop, so the timed loop makes no allocation for the destination.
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
  // Plays the serializer's buffer: source to middle is the writer copy, middle to dest the reader
  // copy.
  std::vector<uint8_t> middle(kBlockSize);
  std::vector<uint8_t> dest(kBlockSize);
  for (auto _ : aState) {
    std::memcpy(middle.data(), source.data(), kBlockSize);
    // Without this barrier the compiler could fold the two copies into one source-to-dest copy and
    // halve the work.
    benchmark::ClobberMemory();
    std::memcpy(dest.data(), middle.data(), kBlockSize);
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  aState.SetBytesProcessed(aState.iterations() * kBlockSize);
}
BENCHMARK(BM_DataBlockTwoMemcpy)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  zvfbench::TFigures reporter;
  zvfbench::RunBenchmarks(argc, argv, reporter, false);

  const double tokens = reporter.Seconds("BM_CardinalTokens");
  const double block = reporter.Seconds("BM_DataBlockSerializer");
  const double memcpys = reporter.Seconds("BM_DataBlockTwoMemcpy");
  if (tokens > 0) {
    zvfbench::Report("serialization: Cardinal token write+read: %.2f ns per token (%d tokens)",
                tokens * 1e9 / kTokenCount, kTokenCount);
  }
  // The ratio is memcpy time over block time: 200 us of memcpy against 400 us for the block prints
  // 0.50x, the target.
  if (block > 0 && memcpys > 0) {
    zvfbench::Report("serialization: 1 MiB data block writer+reader %.1f us, two memcpy %.1f us: %.2fx memcpy speed (target >= 0.5x)",
                block * 1e6, memcpys * 1e6, memcpys / block);
  }
  return 0;
}
