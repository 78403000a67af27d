/*
 * Writes the service's lines under one mutex, so lines from different threads never interleave.
 * The quiet flag silences only the stdout lines; complaints always reach stderr.
 */
#include "console.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace zvfmsd {

namespace {
std::atomic<bool> gQuiet{false};
std::mutex gOutputLock;  // one whole line at a time
}  // namespace

void SetConsoleQuiet(bool aQuiet) { gQuiet.store(aQuiet, std::memory_order_relaxed); }

void SayLine(const std::string& aLine) {
  // Checked before taking the lock; a relaxed load suffices because the flag is set before any
  // thread prints.
  if (gQuiet.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> guard(gOutputLock);
  std::fprintf(stdout, "[zvfmsd] %s\n", aLine.c_str());
  // Flushed per line, so each event shows at once even when stdout is a pipe.
  std::fflush(stdout);
}

void ComplainLine(const std::string& aLine) {
  std::lock_guard<std::mutex> guard(gOutputLock);
  std::fprintf(stderr, "zvfmsd: %s\n", aLine.c_str());
  std::fflush(stderr);
}

}  // namespace zvfmsd
