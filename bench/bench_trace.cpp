// A log call while the trace is off (the library's usual state) against an
// empty call with the same arguments (what the logging entry points were
// before the trace existed), in one run. Prints both times, the difference
// and the ratio; the goal is at most 1 ns more per call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "debug/trace.h"
#include "utils/exceptions.h"

namespace {

class TBenchTraced : public TObjectEx {
  ZVF_OBJECT("TBenchTraced", Exception)
  ZVF_LOG_TAG("Bench.Traced")
 public:
  static void Call(int aValue) { LogInfo("value %d of %s", aValue, "bench"); }
};

// The entry point as it was: accepts anything, does nothing.
template <class... Args>
void EmptyLogInfo(const Args&...) noexcept {}

void BM_EmptyCall(benchmark::State& aState) {
  int i = 0;
  for (auto _ : aState) {
    EmptyLogInfo("value %d of %s", i, "bench");
    benchmark::ClobberMemory();
    ++i;
  }
  benchmark::DoNotOptimize(i);
}
BENCHMARK(BM_EmptyCall)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_LogCallTraceOff(benchmark::State& aState) {
  trace::Stop();
  int i = 0;
  for (auto _ : aState) {
    TBenchTraced::Call(i);
    benchmark::ClobberMemory();
    ++i;
  }
  benchmark::DoNotOptimize(i);
}
BENCHMARK(BM_LogCallTraceOff)->Repetitions(7)->ReportAggregatesOnly(true);

// Remembers the median time per iteration of every benchmark while printing
// as usual.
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
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.Of("BM_LogCallTraceOff");
  const double baseline = reporter.Of("BM_EmptyCall");
  if (ours > 0 && baseline > 0) {
    std::printf("trace off: log call %.2f ns, empty call %.2f ns, %+.2f ns per call, ratio %.2f (goal: at most +1 ns)\n",
                ours, baseline, ours - baseline, ours / baseline);
  }
  benchmark::Shutdown();
  return 0;
}
