// Uncontended TCriticalSection Acquire+Release (with its wait reports to the
// thread registry) against std::recursive_mutex lock+unlock, in one run.
// The calling thread is registered (the loading thread is), so every report
// really writes its registry record. Prints both times and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

// Remembers the median time per iteration of every benchmark (this machine's
// neighbours make single runs noisy) while printing as usual.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    ConsoleReporter::ReportRuns(aRuns);
    for (const Run& run : aRuns) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        fNanoseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  double Of(const std::string& aName) const {
    const auto it = fNanoseconds.find(aName);
    return it == fNanoseconds.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> fNanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  // The repetitions of both benchmarks run interleaved, so that a busy
  // neighbour on the machine weighs on both alike.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.Of("BM_TCriticalSectionAcquireRelease");
  const double baseline = reporter.Of("BM_RecursiveMutexLockUnlock");
  if (ours > 0 && baseline > 0) {
    std::printf("critical section: TCriticalSection Acquire+Release %.1f ns, std::recursive_mutex lock+unlock %.1f ns, "
                "ratio %.2f (goal <= 2.00)\n",
                ours, baseline, ours / baseline);
  }
  benchmark::Shutdown();
  return 0;
}
