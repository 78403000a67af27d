// Uncontended TCriticalSection Acquire+Release (with its wait reports to the
// thread registry) against std::recursive_mutex lock+unlock, in one run.
// The calling thread is registered (the loading thread is), so every report
// really writes its registry record. Prints both times and their ratio.
#include <benchmark/benchmark.h>

#include <mutex>

#include "support/bench_support.h"
#include "support/gbench_figures.h"
#include "threading/synchronisation.h"

namespace {

void BM_TCriticalSectionAcquireRelease(benchmark::State& aState) {
  TCriticalSection section("Bench.fLock");
  for (auto _ : aState) {
    section.Acquire();
    section.Release();
  }
}
BENCHMARK(BM_TCriticalSectionAcquireRelease)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_RecursiveMutexLockUnlock(benchmark::State& aState) {
  std::recursive_mutex mutex;
  for (auto _ : aState) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_RecursiveMutexLockUnlock)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  zvfbench::TFigures figures;
  zvfbench::RunBenchmarks(argc, argv, figures, true);
  const double ours = figures.Seconds("BM_TCriticalSectionAcquireRelease");
  const double baseline = figures.Seconds("BM_RecursiveMutexLockUnlock");
  if (ours > 0 && baseline > 0) {
    zvfbench::Report("critical section: TCriticalSection Acquire+Release %.1f ns, std::recursive_mutex lock+unlock "
                     "%.1f ns, ratio %.2f (goal <= 1.50)",
                     ours * 1e9, baseline * 1e9, ours / baseline);
  }
  return 0;
}
