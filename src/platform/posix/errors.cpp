// Error codes on POSIX: errno values, with the Win32 codes the library tests
// by number given their Windows meaning.
#include <errno.h>
#include <string.h>

#include <string>

#include "platform/platform.h"

namespace platform {

namespace {
thread_local uint32_t tLastError = 0;
}  // namespace

uint32_t LastError() { return tLastError; }
void SetLastError(uint32_t aError) { tLastError = aError; }

std::string ErrorText(uint32_t aError) {
  switch (aError) {
    case kErrorSuccess: return "The operation completed successfully.";
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorAccessDenied: return "Access is denied.";
    case kErrorInvalidHandle: return "The handle is invalid.";
    case kErrorAlreadyExists: return "Cannot create a file when that file already exists.";
    case kErrorMoreData: return "More data is available.";
    default: break;
  }
  char buffer[256];
  // GNU strerror_r returns the text (maybe not in buffer).
  const char* text = strerror_r(static_cast<int>(aError), buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : "Unknown error " + std::to_string(aError);
}

}  // namespace platform
