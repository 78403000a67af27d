// Error codes that travel beside a status.
#pragma once

#include <cstdint>

enum class TZVFMSErrorCode : uint32_t { ecUnknown = 0, ecDiskFull = 1 };

inline const char* ErrorCodeText(TZVFMSErrorCode aCode) {
  switch (aCode) {
    case TZVFMSErrorCode::ecDiskFull: return "Disk full";
    default: return "Unknown";
  }
}
