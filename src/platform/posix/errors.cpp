// Error codes on POSIX: errno values, with the Win32 codes the library tests
// by number given their Windows meaning.
#include <errno.h>
#include <string.h>

#include <string>

#include "platform/pipe.h"
#include "platform/platform.h"

namespace platform {

namespace {
// thread_local: each thread sees only the errors it set, starting at 0.
thread_local uint32_t tLastError = 0;
}  // namespace

uint32_t LastError() { return tLastError; }
void SetLastError(uint32_t aError) { tLastError = aError; }

// The listed codes get fixed Windows texts regardless of errno; any other value is taken as an
// errno value.
std::string ErrorText(uint32_t aError) {
  switch (aError) {
    case kErrorSuccess: return "The operation completed successfully.";
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorAccessDenied: return "Access is denied.";
    case kErrorInvalidHandle: return "The handle is invalid.";
    case kErrorAlreadyExists: return "Cannot create a file when that file already exists.";
    case kErrorMoreData: return "More data is available.";
    // The pipe layer's codes (platform/pipe.h), with their Windows texts.
    case kErrorInvalidFunction: return "Incorrect function.";
    case kErrorTooManyOpenFiles: return "The system cannot open the file.";
    case kErrorNotEnoughMemory: return "Not enough memory resources are available to process this command.";
    case kErrorInvalidData: return "The data is invalid.";
    case kErrorGenFailure: return "A device attached to the system is not functioning.";
    case kErrorNotSupported: return "The request is not supported.";
    case kErrorInvalidParameter: return "The parameter is incorrect.";
    case kErrorBrokenPipe: return "The pipe has been ended.";
    case kErrorSemTimeout: return "The semaphore timeout period has expired.";
    case kErrorInvalidName: return "The filename, directory name, or volume label syntax is incorrect.";
    case kErrorBusy: return "The requested resource is in use.";
    case kErrorFilenameTooLong: return "The filename or extension is too long.";
    case kErrorPipeBusy: return "All pipe instances are busy.";
    case kErrorNoData: return "The pipe is being closed.";
    case kErrorPipeNotConnected: return "No process is on the other end of the pipe.";
    case kErrorPipeConnected: return "There is a process on other end of the pipe.";
    case kErrorPipeListening: return "Waiting for a process to open the other end of the pipe.";
    case kErrorOperationAborted:
      return "The I/O operation has been aborted because of either a thread exit or an application request.";
    case kErrorIoIncomplete: return "Overlapped I/O event is not in a signaled state.";
    case kErrorIoPending: return "Overlapped I/O operation is in progress.";
    default: break;
  }
  // A 256-byte buffer is enough for glibc's messages, and strerror_r truncates anything longer.
  char buffer[256];
  // GNU strerror_r returns the text (maybe not in buffer).
  const char* text = strerror_r(static_cast<int>(aError), buffer, sizeof buffer);
  // The text is copied while the buffer is still in scope; the fallback reads, for example,
  // "Unknown error 1234".
  return text != nullptr ? std::string(text) : "Unknown error " + std::to_string(aError);
}

}  // namespace platform
