// A grab request: the files one "GETR" asks for, read by a grabber job and
// handed to the request's callback. Shared by the node and its job (reference
// counted). The file contents live only while the job runs: the job frees them
// (and gives their bytes back to the pool's read budget) before it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "types/managedresource.h"
#include "zvfmsapi/commands.h"

class TUNCLocatorGrabberRequest : public TManagedResource {
  ZVF_OBJECT("TUNCLocatorGrabberRequest", Exception)
 public:
  using TReady = std::function<void(TUNCLocatorGrabberRequest* aRequest)>;

  // One file's contents, read whole.
  struct TFileData {
    std::unique_ptr<uint8_t[]> fData;
    uint32_t fSize = 0;
  };

  explicit TUNCLocatorGrabberRequest(TReady aCallback) : fCallback(std::move(aCallback)) {}

  // Calls the callback (on the job's worker) once the files are read.
  virtual void Done() {
    if (fCallback) fCallback(this);
  }

  // Frees the contents (the job does it on its way out of Execute, after Done).
  void ReleaseFiles() {
    fFile1 = TFileData();
    fFile2 = TFileData();
  }

  // Written by the job before Done; read by the callback.
  TFileData fFile1;
  TFileData fFile2;
  bool fFile2Present = false;  // the second file was asked for and read
  bool fResult = false;        // every file asked for was read

 protected:
  ~TUNCLocatorGrabberRequest() override = default;

 private:
  TReady fCallback;
};

// The request of one received "GETR": holds the command (for the reply's
// addresses) and its request id.
class TZVFMSUNCLocatorRequest final : public TUNCLocatorGrabberRequest {
  ZVF_OBJECT("TZVFMSUNCLocatorRequest", Exception)
 public:
  TZVFMSUNCLocatorRequest(TZVFMSCommand* aCommand, uint32_t aRequestId, TReady aCallback)
      : TUNCLocatorGrabberRequest(std::move(aCallback)),
        fCommand(TManagedRef<TZVFMSCommand>::Share(aCommand)),
        fRequestId(aRequestId) {}

  TZVFMSCommand* Command() const noexcept { return fCommand.get(); }
  uint32_t RequestId() const noexcept { return fRequestId; }

 private:
  ~TZVFMSUNCLocatorRequest() override = default;
  TManagedRef<TZVFMSCommand> fCommand;
  const uint32_t fRequestId;
};
