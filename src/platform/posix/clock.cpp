// Clocks on POSIX.
#include <time.h>

#include <cstdint>

#include "platform/platform.h"

namespace platform {

namespace {
int64_t NowNs(clockid_t aClock) {
  timespec ts{};
  clock_gettime(aClock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

uint64_t TickCount64() { return static_cast<uint64_t>(NowNs(CLOCK_MONOTONIC) / 1000000LL); }
// Truncating to 32 bits wraps every 2^32 ms (about 49.7 days), as GetTickCount does.
uint32_t TickCount() { return static_cast<uint32_t>(TickCount64()); }
uint32_t CoarseTickCount() { return static_cast<uint32_t>(NowNs(CLOCK_MONOTONIC_COARSE) / 1000000LL); }
int64_t HighResCounter() { return NowNs(CLOCK_MONOTONIC); }
// HighResCounter counts nanoseconds, so its frequency is 10^9 per second.
int64_t HighResFrequency() { return 1000000000LL; }
// The coarse realtime clock is cheaper and has the system timer's resolution.
int64_t WallClockMs() { return NowNs(CLOCK_REALTIME_COARSE) / 1000000LL; }

LocalDateTime ToLocalDateTime(int64_t aWallClockMs) {
  const time_t seconds = static_cast<time_t>(aWallClockMs / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  // The milliseconds come from aWallClockMs % 1000, e.g. 1700000000123 gives 123 beside second
  // 1700000000.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
          local.tm_min,         local.tm_sec,     static_cast<int>(aWallClockMs % 1000)};
}

}  // namespace platform
