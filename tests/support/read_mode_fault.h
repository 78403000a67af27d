// A pipe that opens but will not take message read mode, as Windows reports a
// byte-type pipe: while a TReadModeFault lives, every client open reaches the
// server and then fails to set the read mode with ERROR_INVALID_PARAMETER.
#pragma once

#include <string>

#include "namedpipes/namedpipes.h"
#include "platform/pipe.h"

namespace testsupport {

inline constexpr uint32_t kReadModeFaultError = 87;  // ERROR_INVALID_PARAMETER

inline platform::PipeOpenResult OpenWithoutMessageMode(const std::u16string& aPath,
                                                       const platform::PipeClientOptions& aOptions) {
  platform::PipeOpenResult result = platform::PipeOpen(aPath, aOptions);
  if (result.pipe == nullptr) return result;  // no pipe at all: as it is
  platform::PipeClose(result.pipe);           // what PipeOpen does when the mode is refused
  result.pipe = nullptr;
  result.error = kReadModeFaultError;
  result.readModeFailed = true;
  return result;
}

class TReadModeFault {
 public:
  TReadModeFault() : fPrevious(TNamedPipeClientSocket::SetPipeOpenerForTests(&OpenWithoutMessageMode)) {}
  ~TReadModeFault() { TNamedPipeClientSocket::SetPipeOpenerForTests(fPrevious); }
  TReadModeFault(const TReadModeFault&) = delete;
  TReadModeFault& operator=(const TReadModeFault&) = delete;

 private:
  const TPipeOpener fPrevious;
};

}  // namespace testsupport
