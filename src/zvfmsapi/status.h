// The service's status, carried in the router's status packet.
#pragma once

#include <cstdint>

enum class TZVFMSStatusCode : uint32_t {
  scFatalError = 0,  // the service refuses or ends the connection
  scStarting = 1,    // still starting; try again later
  scStopping = 2,
  scReady = 3,       // the connection is accepted and active
};
