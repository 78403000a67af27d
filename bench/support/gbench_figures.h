// For the bench programs built on Google Benchmark: runs the registered
// benchmarks (their repetitions interleaved at random when asked) and keeps
// each one's time per iteration for the summary line: the median of its
// repetitions where it has some, else its single run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zvfbench {

class TFigures : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    ConsoleReporter::ReportRuns(aRuns);
    for (const Run& run : aRuns) {
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        fSeconds[name] = run.GetAdjustedRealTime() / Scale(run.time_unit);
        fHasMedian[name] = true;
      } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !fHasMedian[name]) {
        fSeconds[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
  }
  // Seconds per iteration of the benchmark function aName; 0 if it did not run.
  double Seconds(const std::string& aName) const {
    const auto it = fSeconds.find(aName);
    return it == fSeconds.end() ? 0.0 : it->second;
  }

 private:
  static double Scale(benchmark::TimeUnit aUnit) {
    switch (aUnit) {
      case benchmark::kSecond: return 1.0;
      case benchmark::kMillisecond: return 1e3;
      case benchmark::kMicrosecond: return 1e6;
      default: return 1e9;
    }
  }
  std::map<std::string, double> fSeconds;
  std::map<std::string, bool> fHasMedian;
};

// Runs every registered benchmark with aFigures as the reporter; with
// aInterleave the repetitions of different benchmarks alternate.
inline void RunBenchmarks(int aArgc, char** aArgv, TFigures& aFigures, bool aInterleave) {
  std::vector<char*> args(aArgv, aArgv + aArgc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char noColour[] = "--benchmark_color=false";  // the summary lines follow on plain text
  args.push_back(noColour);
  if (aInterleave) args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks(&aFigures);
  benchmark::Shutdown();
}

}  // namespace zvfbench
