// A log call while the trace is off (the library's usual state) against an
// empty call with the same arguments (what the logging entry points were
// before the trace existed), in one run. Prints both times, the difference
// and the ratio; the goal is at most 1 ns more per call.
#include <benchmark/benchmark.h>

#include "debug/trace.h"
#include "support/bench_support.h"
#include "support/gbench_figures.h"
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

}  // namespace

int main(int argc, char** argv) {
  zvfbench::TFigures figures;
  zvfbench::RunBenchmarks(argc, argv, figures, true);
  const double ours = figures.Seconds("BM_LogCallTraceOff") * 1e9;
  const double baseline = figures.Seconds("BM_EmptyCall") * 1e9;
  if (ours > 0 && baseline > 0) {
    zvfbench::Report("trace off: log call %.2f ns, empty call %.2f ns, %+.2f ns per call, ratio %.2f (goal: at most +1 ns)",
                     ours, baseline, ours - baseline, ours / baseline);
  }
  return 0;
}
