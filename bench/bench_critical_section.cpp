// Uncontended TCriticalSection Acquire+Release (with its wait reports to the
// thread registry) against std::recursive_mutex lock+unlock, in one run.
// The calling thread is registered (the loading thread is), so every report
// really writes its registry record. Prints both times and their ratio.
//
// Both sides run in a process with a second thread alive, as every host of
// the library is (the library starts its own threads). In a process with one
// thread glibc's mutexes skip their atomic operations altogether, which no
// lock can do once a second thread exists: a baseline measured that way did
// less work than any real use of it.
#include <benchmark/benchmark.h>

#include <future>
#include <mutex>
#include <thread>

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
  std::promise<void> done;
  std::thread parked([ended = done.get_future()] { ended.wait(); });
  zvfbench::TFigures figures;
  zvfbench::RunBenchmarks(argc, argv, figures, true);
  done.set_value();
  parked.join();
  const double ours = figures.Seconds("BM_TCriticalSectionAcquireRelease");
  const double baseline = figures.Seconds("BM_RecursiveMutexLockUnlock");
  if (ours > 0 && baseline > 0) {
    zvfbench::Report("critical section: TCriticalSection Acquire+Release %.1f ns, std::recursive_mutex lock+unlock "
                     "%.1f ns, ratio %.2f (goal <= 1.50)",
                     ours * 1e9, baseline * 1e9, ours / baseline);
  }
  return 0;
}
