// Named pipes on Windows: the real thing, with one OVERLAPPED per kind of
// operation held in the end so that its address stays fixed while the kernel
// owns it.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/pipe.h"

namespace platform {

// One outstanding operation of an end. Touched only by the end's owner (calls
// on one end do not overlap).
struct PipeOp {
  OVERLAPPED overlapped{};
  bool outstanding = false;  // started, result not yet collected
  PipeIoResult last;         // the last collected outcome
};

struct PipeEnd {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool server = false;
  PipeOp read;
  PipeOp write;
  PipeOp connect;
  bool quietCompletions = false;  // PipeQuietCompletions
};

namespace {

LPCWSTR Wide(const std::u16string& aText) { return reinterpret_cast<LPCWSTR>(aText.c_str()); }

// Arms aOp for a new operation whose completion sets aEvent.
void Arm(PipeOp& aOp, Handle aEvent) {
  aOp.overlapped = OVERLAPPED{};
  aOp.overlapped.hEvent = static_cast<HANDLE>(aEvent);
}

// The Start functions' answer after ReadFile/WriteFile/ConnectNamedPipe.
// aQuiet: a completion at once takes back the signal the system gave its
// event (the owner collects it without waiting).
uint32_t Started(PipeOp& aOp, BOOL aOk, bool aQuiet = false) {
  if (aOk) {
    aOp.outstanding = true;
    if (aQuiet) ResetEvent(aOp.overlapped.hEvent);
    return kErrorSuccess;
  }
  const DWORD error = GetLastError();
  // More-data is a completion (the event is signalled); pending is pending.
  if (error == ERROR_IO_PENDING || error == ERROR_MORE_DATA) {
    aOp.outstanding = true;
    if (aQuiet && error == ERROR_MORE_DATA) ResetEvent(aOp.overlapped.hEvent);
    return error;
  }
  return error;
}

PipeIoResult Collect(PipeEnd* aPipe, PipeOp& aOp, bool aWait) {
  if (!aOp.outstanding) return aOp.last;
  DWORD bytes = 0;
  if (GetOverlappedResult(aPipe->handle, &aOp.overlapped, &bytes, aWait ? TRUE : FALSE)) {
    aOp.last = {kErrorSuccess, bytes};
  } else {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_INCOMPLETE) return {kErrorIoIncomplete, 0};
    aOp.last = {error, bytes};
  }
  aOp.outstanding = false;
  return aOp.last;
}

// Cancels everything outstanding and waits until the kernel has finished with
// each OVERLAPPED; the outcomes stay collectable. Waiting may consume an
// auto-reset event, so each is signalled again: an owner that waits for its
// events still sees every operation end.
void CancelAndSettle(PipeEnd* aPipe) {
  if (!aPipe->read.outstanding && !aPipe->write.outstanding && !aPipe->connect.outstanding) return;
  CancelIoEx(aPipe->handle, nullptr);
  for (PipeOp* op : {&aPipe->read, &aPipe->write, &aPipe->connect}) {
    if (op->outstanding) {
      Collect(aPipe, *op, true);  // the owner's collect returns the same outcome
      SetEvent(op->overlapped.hEvent);
    }
  }
}

}  // namespace

PipeOpenResult PipeOpen(const std::u16string& aPath, const PipeClientOptions& aOptions) {
  PipeOpenResult result;
  DWORD access = 0;
  if (aOptions.access == kPipeAccessRead) access = GENERIC_READ;
  if (aOptions.access == kPipeAccessWrite) access = GENERIC_WRITE;
  if (aOptions.access == kPipeAccessReadWrite) access = GENERIC_READ | GENERIC_WRITE;
  // Changing the read mode needs write-attributes access, also on a read-only end.
  if (aOptions.messageReadMode) access |= FILE_WRITE_ATTRIBUTES;
  // Identification only: the server may learn who we are but not act as us.
  const HANDLE handle = CreateFileW(Wide(aPath), access, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT |
                                        SECURITY_IDENTIFICATION,
                                    nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    result.error = GetLastError();
    return result;
  }
  if (aOptions.messageReadMode) {
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(handle, &mode, nullptr, nullptr)) {
      result.error = GetLastError();
      result.readModeFailed = true;
      CloseHandle(handle);
      return result;
    }
  }
  result.pipe = new PipeEnd();
  result.pipe->handle = handle;
  return result;
}

uint32_t PipeWaitForInstance(const std::u16string& aPath, uint32_t aTimeoutMs) {
  return WaitNamedPipeW(Wide(aPath), aTimeoutMs) ? kErrorSuccess : GetLastError();
}

PipeProcessIdResult PipePeerProcessId(PipeEnd* aPipe) {
  PipeProcessIdResult result;
  ULONG id = 0;
  const BOOL ok = aPipe->server ? GetNamedPipeClientProcessId(aPipe->handle, &id)
                                : GetNamedPipeServerProcessId(aPipe->handle, &id);
  if (!ok) {
    result.error = GetLastError();
    return result;
  }
  result.processId = id;
  return result;
}

PipeOpenResult PipeCreateInstance(const std::u16string& aPath, const PipeServerOptions& aOptions) {
  PipeOpenResult result;
  if (aOptions.maxInstances == 0 || aOptions.maxInstances > kPipeUnlimitedInstances) {
    result.error = kErrorInvalidParameter;
    return result;
  }
  const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                         (aOptions.firstInstance ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD pipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  const HANDLE handle = CreateNamedPipeW(Wide(aPath), openMode, pipeMode, aOptions.maxInstances,
                                         aOptions.outBufferSize, aOptions.inBufferSize, aOptions.defaultTimeoutMs,
                                         nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    result.error = GetLastError();
    return result;
  }
  result.pipe = new PipeEnd();
  result.pipe->handle = handle;
  result.pipe->server = true;
  return result;
}

uint32_t PipeConnectStart(PipeEnd* aPipe, Handle aEvent) {
  if (!aPipe->server) return kErrorInvalidFunction;
  if (aPipe->connect.outstanding) return kErrorBusy;
  Arm(aPipe->connect, aEvent);
  if (ConnectNamedPipe(aPipe->handle, &aPipe->connect.overlapped)) return Started(aPipe->connect, TRUE);
  const DWORD error = GetLastError();
  if (error == ERROR_PIPE_CONNECTED) {
    // A client came between creation and this call. The kernel signals
    // nothing in this case; complete it ourselves so that every caller waits
    // on the event the same way.
    aPipe->connect.last = {kErrorSuccess, 0};
    SetEvent(static_cast<HANDLE>(aEvent));
    return kErrorSuccess;
  }
  if (error == ERROR_IO_PENDING) {
    aPipe->connect.outstanding = true;
    return kErrorIoPending;
  }
  return error;
}

PipeIoResult PipeConnectResult(PipeEnd* aPipe, bool aWait) { return Collect(aPipe, aPipe->connect, aWait); }

uint32_t PipeDisconnect(PipeEnd* aPipe) {
  if (!aPipe->server) return kErrorInvalidFunction;
  CancelAndSettle(aPipe);
  return DisconnectNamedPipe(aPipe->handle) ? kErrorSuccess : GetLastError();
}

uint32_t PipeReadStart(PipeEnd* aPipe, void* aBuffer, uint32_t aSize, Handle aEvent) {
  if (aPipe->read.outstanding) return kErrorBusy;
  Arm(aPipe->read, aEvent);
  return Started(aPipe->read, ReadFile(aPipe->handle, aBuffer, aSize, nullptr, &aPipe->read.overlapped),
                 aPipe->quietCompletions);
}

PipeIoResult PipeReadResult(PipeEnd* aPipe, bool aWait) { return Collect(aPipe, aPipe->read, aWait); }

uint32_t PipeWriteStart(PipeEnd* aPipe, const void* aBuffer, uint32_t aSize, Handle aEvent) {
  if (aPipe->write.outstanding) return kErrorBusy;
  Arm(aPipe->write, aEvent);
  return Started(aPipe->write, WriteFile(aPipe->handle, aBuffer, aSize, nullptr, &aPipe->write.overlapped),
                 aPipe->quietCompletions);
}

void PipeQuietCompletions(PipeEnd* aPipe) { aPipe->quietCompletions = true; }

PipeIoResult PipeWriteResult(PipeEnd* aPipe, bool aWait) { return Collect(aPipe, aPipe->write, aWait); }

uint32_t PipeCancelIo(PipeEnd* aPipe) {
  if (CancelIoEx(aPipe->handle, nullptr)) return kErrorSuccess;
  const DWORD error = GetLastError();
  return error == ERROR_NOT_FOUND ? kErrorSuccess : error;  // nothing was outstanding
}

PipePeekResult PipePeek(PipeEnd* aPipe) {
  PipePeekResult result;
  DWORD available = 0;
  DWORD left = 0;
  if (!PeekNamedPipe(aPipe->handle, nullptr, 0, nullptr, &available, &left)) {
    result.error = GetLastError();
    return result;
  }
  result.bytesAvailable = available;
  result.bytesLeftThisMessage = left;
  return result;
}

void PipeClose(PipeEnd* aPipe) {
  if (aPipe == nullptr) return;
  // The kernel writes into the OVERLAPPEDs (and the caller's buffers) until
  // each operation has really ended: settle them before the memory goes.
  CancelAndSettle(aPipe);
  CloseHandle(aPipe->handle);
  delete aPipe;
}

uint64_t PipeReceiveMemoryPeak(PipeEnd*) { return 0; }

void PipeReadInWaits(PipeEnd*) {}

PipeRawOpenResult PipeRawConnect(const std::u16string&) { return {nullptr, kErrorNotSupported}; }
uint32_t PipeRawSend(PipeRawStream*, const void*, size_t) { return kErrorNotSupported; }
uint32_t PipeRawReceive(PipeRawStream*, void*, size_t, size_t* aReceived) {
  *aReceived = 0;
  return kErrorNotSupported;
}
void PipeRawClose(PipeRawStream*) {}
uint32_t PipeRawPair(PipeRawStream** aFirst, PipeRawStream** aSecond) {
  *aFirst = nullptr;
  *aSecond = nullptr;
  return kErrorNotSupported;
}

}  // namespace platform
