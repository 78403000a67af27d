// The harness every bench program shares: timing, rounds of two sides run
// interleaved (so that a busy neighbour on this shared machine weighs on both
// alike), medians, the summary line with its ratio, Google Benchmark's figures
// kept for that line, and the raw socket ping-pong most request baselines use.
//
// Every figure a bench prints is a ratio against a baseline measured in the
// same run; a figure whose two sides did different work is a defect.
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/pipe.h"

namespace zvfbench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration aDuration) { return std::chrono::duration<double>(aDuration).count(); }
inline double SecondsSince(Clock::time_point aStart) { return Seconds(Clock::now() - aStart); }

// The median (the mean of the middle two for an even count); 0 for none.
inline double Median(std::vector<double> aValues) {
  if (aValues.empty()) return 0;
  std::sort(aValues.begin(), aValues.end());
  const size_t middle = aValues.size() / 2;
  return aValues.size() % 2 == 1 ? aValues[middle] : (aValues[middle - 1] + aValues[middle]) / 2;
}

// The median of aRounds calls of aMeasure.
template <class F>
double MedianOf(int aRounds, F&& aMeasure) {
  std::vector<double> values;
  values.reserve(static_cast<size_t>(aRounds));
  for (int i = 0; i < aRounds; ++i) values.push_back(aMeasure());
  return Median(std::move(values));
}

// The two sides of a figure: ours and the baseline, each the median of its
// rounds.
struct TPair {
  double fOurs = 0;
  double fBaseline = 0;
  double Ratio() const { return fBaseline > 0 ? fOurs / fBaseline : 0; }
};

// aRounds rounds, each running the baseline and then ours (the order flips
// every round, so neither side always runs on a warmer cache).
template <class Ours, class Baseline>
TPair Interleaved(int aRounds, Ours&& aOurs, Baseline&& aBaseline) {
  std::vector<double> ours, baseline;
  for (int i = 0; i < aRounds; ++i) {
    if (i % 2 == 0) {
      baseline.push_back(aBaseline());
      ours.push_back(aOurs());
    } else {
      ours.push_back(aOurs());
      baseline.push_back(aBaseline());
    }
  }
  return {Median(std::move(ours)), Median(std::move(baseline))};
}

// One summary line ("<what>: ...") as printf formats it, on stdout and, when
// ZVF_BENCH_SUMMARY names a file, appended to it (make bench prints that
// file's lines together at the end).
inline void Report(const char* aFormat, ...) __attribute__((format(printf, 1, 2)));
inline void Report(const char* aFormat, ...) {
  char line[2048];
  va_list args;
  va_start(args, aFormat);
  std::vsnprintf(line, sizeof line, aFormat, args);
  va_end(args);
  std::printf("%s\n", line);
  std::fflush(stdout);
  if (const char* summary = std::getenv("ZVF_BENCH_SUMMARY"); summary != nullptr && summary[0] != '\0') {
    if (std::FILE* file = std::fopen(summary, "a")) {
      std::fprintf(file, "%s\n", line);
      std::fclose(file);
    }
  }
}

// Pins the calling thread, and so every thread it starts while this lives (a
// new thread takes its creator's mask), to the CPU it runs on; the old mask
// comes back at the end. For a second reading of a round trip: on a virtual
// machine a wake-up that crosses to an idle CPU costs tens of microseconds,
// so where the scheduler happens to put each side's threads (a two-thread
// ping-pong often shares one CPU, a chain of four hand-offs migrates) decides
// an unpinned figure more than the work does. Pinned, both sides pay the same.
class TPinnedToOneCpu {
 public:
  TPinnedToOneCpu() {
    CPU_ZERO(&fSaved);
    if (sched_getaffinity(0, sizeof fSaved, &fSaved) != 0) return;
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    fPinned = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~TPinnedToOneCpu() {
    if (fPinned) sched_setaffinity(0, sizeof fSaved, &fSaved);
  }
  TPinnedToOneCpu(const TPinnedToOneCpu&) = delete;
  TPinnedToOneCpu& operator=(const TPinnedToOneCpu&) = delete;
  bool Ok() const { return fPinned; }

 private:
  cpu_set_t fSaved;
  bool fPinned = false;
};

// ---------------------------------------------------------------------------
// The raw ping-pong: the same bytes over a Unix stream socket pair, blocking
// calls, one echo thread. What the pipe itself costs per round trip.

inline bool ReceiveAll(platform::PipeRawStream* aStream, uint8_t* aInto, size_t aSize) {
  while (aSize > 0) {
    size_t got = 0;
    if (platform::PipeRawReceive(aStream, aInto, aSize, &got) != platform::kErrorSuccess || got == 0) return false;
    aInto += got;
    aSize -= got;
  }
  return true;
}

// A socket pair with an echo thread sending every message (a 4-byte length,
// then aMessage bytes: the pipe's framing) back as it came.
class TRawPingPong {
 public:
  explicit TRawPingPong(uint32_t aMessage) : fMessage(4 + aMessage, 0), fAnswer(4 + aMessage) {
    std::memcpy(fMessage.data(), &aMessage, 4);
    for (size_t i = 4; i < fMessage.size(); ++i) fMessage[i] = static_cast<uint8_t>(i);
    if (platform::PipeRawPair(&fCaller, &fEcho) != platform::kErrorSuccess) return;
    fEchoThread = std::thread([this, aMessage] {
      // Every message has the one size: one receive and one send per round.
      std::vector<uint8_t> buffer(4 + aMessage);
      while (ReceiveAll(fEcho, buffer.data(), buffer.size())) {
        if (platform::PipeRawSend(fEcho, buffer.data(), buffer.size()) != platform::kErrorSuccess) return;
      }
    });
  }
  ~TRawPingPong() {
    if (fCaller != nullptr) platform::PipeRawClose(fCaller);  // the echo thread sees the end
    if (fEchoThread.joinable()) fEchoThread.join();
    if (fEcho != nullptr) platform::PipeRawClose(fEcho);
  }
  TRawPingPong(const TRawPingPong&) = delete;
  TRawPingPong& operator=(const TRawPingPong&) = delete;

  bool Ok() const { return fEchoThread.joinable(); }
  // One round trip; false when the echo failed.
  bool RoundTrip() {
    return platform::PipeRawSend(fCaller, fMessage.data(), fMessage.size()) == platform::kErrorSuccess &&
           ReceiveAll(fCaller, fAnswer.data(), fAnswer.size());
  }
  // Seconds per round trip over aRounds (0 when the echo failed).
  double Time(int aRounds) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < aRounds; ++i) {
      if (!RoundTrip()) return 0;
    }
    return SecondsSince(start) / aRounds;
  }

 private:
  std::vector<uint8_t> fMessage;
  std::vector<uint8_t> fAnswer;
  platform::PipeRawStream* fCaller = nullptr;
  platform::PipeRawStream* fEcho = nullptr;
  std::thread fEchoThread;
};

}  // namespace zvfbench
