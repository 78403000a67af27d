// The process-wide thread registry: one record per registered thread with its
// state, whether it is blocked, on what and since when.
#pragma once

#include <cstdint>

// The state of a registered thread, as the registry and the reports show it.
enum class TThreadExWaitState : uint8_t {
  wsInitializing = 0,
  wsTerminating = 1,
  wsTerminated = 2,
  wsBlocked = 3,
  wsRunning = 4,
  wsSleeping = 5,
  wsFinished = 6,
};
