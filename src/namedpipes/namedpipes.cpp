#include "namedpipes/namedpipes.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace {

// A read buffer whose unused tail is at least this large is shrunk to the
// message before it is handed over, so a small queued command does not pin
// the whole read size.
constexpr uint32_t kShrinkSlack = 4096;

// What opens a client end: the platform's PipeOpen unless a test replaced it.
std::atomic<TPipeOpener>& PipeOpener() {
  static std::atomic<TPipeOpener> sOpener{&platform::PipeOpen};
  return sOpener;
}

std::string PipeErrorText(uint32_t aError) {
  return SafeFormat("%s (%u)", platform::ErrorText(aError), aError);
}

}  // namespace

// ---------------------------------------------------------------------------
TNamedPipeRWStatus::TNamedPipeRWStatus() : fOpCompleted("TNamedPipeRWStatus.fOpCompleted", false, true) {}

TNamedPipeRWStatus::~TNamedPipeRWStatus() {
  if (fOwnsBuffer) std::free(fBuffer);
}

void* TNamedPipeRWStatus::SetBuffer(void* aBuffer, uint32_t aBufferSize, bool aOwns) {
  if (aBuffer == nullptr) RaiseError("Buffer (SetBuffer) is nil while expecting %d bytes!", aBufferSize);
  if (fOwnsBuffer && fBuffer != aBuffer) std::free(fBuffer);
  fBuffer = aBuffer;
  fBufferSize = aBufferSize;
  fOwnsBuffer = aOwns;
  return fBuffer;
}

void TNamedPipeRWStatus::GetBuffer(void*& aBuffer, uint32_t& aBufferSize, bool aTakeOwnership) {
  if (fBuffer == nullptr) RaiseError("Buffer (GetBuffer) is nil while expecting %d bytes!", aBufferSize);
  aBuffer = fBuffer;
  aBufferSize = fBufferSize;
  if (aTakeOwnership) {
    fBuffer = nullptr;
    fBufferSize = 0;
    fOwnsBuffer = false;
  }
}

// ---------------------------------------------------------------------------
TNamedPipeSocket::TNamedPipeSocket() = default;

TNamedPipeSocket::TNamedPipeSocket(platform::PipeEnd* aConnectedEnd) : fHandle(aConnectedEnd) {}

TNamedPipeSocket::~TNamedPipeSocket() {
  if (Connected()) {
    LogError("Socket has not been disconnected yet!");
    // A destructor cannot refuse: close from this thread (the platform
    // cancels every outstanding operation, whoever issued it).
    Close();
  }
  std::free(fSpareReadBuffer);
}

void TNamedPipeSocket::Close() noexcept {
  platform::PipeClose(fHandle);
  fHandle = nullptr;
  // The close ended what was outstanding; nothing is left to collect.
  for (TNamedPipeRWStatus* status : {&fReadStatus, &fWriteStatus}) {
    if (status->fStatus == TNamedPipeSocketStatus::ssBusy) {
      status->fStatus = TNamedPipeSocketStatus::ssError;
      status->fResult = false;
      status->fError = platform::kErrorOperationAborted;
    }
  }
}

uint32_t TNamedPipeSocket::PeerProcessId() const {
  if (!Connected()) return 0;
  const platform::PipeProcessIdResult peer = platform::PipePeerProcessId(fHandle);
  return peer.error == platform::kErrorSuccess ? peer.processId : 0;
}

std::string TNamedPipeSocket::SocketError() const {
  std::lock_guard<std::mutex> guard(fErrorLock);
  return fSocketError;
}

void TNamedPipeSocket::SetSocketError(std::string aText) {
  std::lock_guard<std::mutex> guard(fErrorLock);
  fSocketError = std::move(aText);
}

bool TNamedPipeSocket::AllowWritesFromAnyThread() noexcept {
  fWritesFromAnyThread = platform::kPipeWritesFromAnyThread;
  return fWritesFromAnyThread;
}

void TNamedPipeSocket::CheckIo(TNamedPipeRWStatus& aStatus, const char* aNotIdleMessage) {
  if (!Connected()) RaiseClassError<ENamedPipeNotConnected>("Not connected");
  if (!aStatus.CanStart()) RaiseError(std::string(aNotIdleMessage));
  // The owner's lock serialises such writes; the reading thread stays the
  // socket's I/O thread.
  if (&aStatus == &fWriteStatus && fWritesFromAnyThread) return;
  const uint32_t caller = platform::CurrentThreadId();
  if (fActiveThreadId == 0) {
    fActiveThreadId = caller;
    // This thread starts every read and waits for it (with the owner's other
    // events): let its wait take the message off the pipe itself.
    platform::PipeReadInWaits(fHandle);
  } else {
    Assert(caller == fActiveThreadId, "Read and write operations can only be done from the same thread context");
  }
}

void TNamedPipeSocket::Fail(TNamedPipeRWStatus& aStatus, uint32_t aError) {
  SetSocketError(PipeErrorText(aError));
  aStatus.fError = aError;
  aStatus.fResult = false;
  aStatus.fStatus = TNamedPipeSocketStatus::ssError;
}

void TNamedPipeSocket::SetDirectCompletion() {
  fDirectCompletion = true;
  if (Connected()) platform::PipeQuietCompletions(fHandle);
}

void TNamedPipeSocket::Attach(platform::PipeEnd* aEnd) noexcept {
  fHandle = aEnd;
  if (fDirectCompletion && fHandle != nullptr) platform::PipeQuietCompletions(fHandle);
}

bool TNamedPipeSocket::EndedAtOnce(TNamedPipeRWStatus& aStatus) {
  if (fDirectCompletion) return true;
  // The owner waits for the event: give it the end it waits for.
  aStatus.fOpCompleted.Signal();
  return false;
}

bool TNamedPipeSocket::ReadNP(uint32_t aSize) {
  CheckIo(fReadStatus, "Read: Socket is not idle or ready");
  void* buffer = nullptr;
  if (fSpareReadBuffer != nullptr && fSpareReadSize == aSize) {
    buffer = std::exchange(fSpareReadBuffer, nullptr);
    fSpareReadSize = 0;
  } else {
    buffer = std::malloc(aSize == 0 ? 1 : aSize);
  }
  if (buffer == nullptr) {
    // Reported like any I/O failure: through the status and the event.
    Fail(fReadStatus, platform::kErrorNotEnoughMemory);
    return EndedAtOnce(fReadStatus);
  }
  fReadStatus.fStatus = TNamedPipeSocketStatus::ssBusy;
  fReadStatus.fBytesTransferred = 0;
  fReadStatus.fError = platform::kErrorSuccess;
  fReadStatus.SetBuffer(buffer, aSize, true);
  const uint32_t started = platform::PipeReadStart(fHandle, buffer, aSize, fReadStatus.fOpCompleted.Handle());
  switch (started) {
    case platform::kErrorSuccess:
    case platform::kErrorMoreData:
      // The message (or its first part) is here already.
      return fDirectCompletion;
    case platform::kErrorIoPending:
      return false;
    default:
      // Nothing was started: the failure is reported as the read's end.
      Fail(fReadStatus, started);
      return EndedAtOnce(fReadStatus);
  }
}

void TNamedPipeSocket::UpdateReadResult() {
  if (fReadStatus.fStatus == TNamedPipeSocketStatus::ssError) {
    fReadStatus.fResult = false;
    return;
  }
  if (fReadStatus.fStatus != TNamedPipeSocketStatus::ssBusy) {
    RaiseError(std::string("UpdateReadResult: Socket is not in busy state!"));
  }
  if (!Connected()) {
    Fail(fReadStatus, platform::kErrorPipeNotConnected);
    return;
  }
  const platform::PipeIoResult result = platform::PipeReadResult(fHandle, false);
  if (result.error == platform::kErrorIoIncomplete) {
    fReadStatus.fResult = false;  // still running: the event will come again
    return;
  }
  fReadStatus.fResult = result.error == platform::kErrorSuccess;
  fReadStatus.fBytesTransferred = result.bytes;
  fReadStatus.fStatus = TNamedPipeSocketStatus::ssReady;
  if (result.error == platform::kErrorMoreData) {
    ReadMoreData();
  } else if (result.error != platform::kErrorSuccess) {
    Fail(fReadStatus, result.error);
  }
  if (fReadStatus.fStatus != TNamedPipeSocketStatus::ssReady || !fReadStatus.fResult) return;
  HandOverReadBuffer();
}

void TNamedPipeSocket::HandOverReadBuffer() {
  // Hand over no more memory than the message needs.
  const uint32_t bytes = fReadStatus.fBytesTransferred;
  if (!fReadStatus.fOwnsBuffer || fReadStatus.fBufferSize - bytes < kShrinkSlack) return;
  if (bytes <= kReadCopyLimit) {
    // A fresh read-sized block per message costs more than the copy (the
    // system maps and faults in every such block anew): copy, and keep the
    // read buffer for the next read.
    if (void* copy = std::malloc(bytes == 0 ? 1 : bytes)) {
      std::memcpy(copy, fReadStatus.fBuffer, bytes);
      std::free(fSpareReadBuffer);
      fSpareReadBuffer = fReadStatus.fBuffer;
      fSpareReadSize = fReadStatus.fBufferSize;
      fReadStatus.fBuffer = copy;
      fReadStatus.fBufferSize = bytes;
      return;
    }
  }
  if (void* shrunk = std::realloc(fReadStatus.fBuffer, bytes == 0 ? 1 : bytes)) {
    fReadStatus.fBuffer = shrunk;
    fReadStatus.fBufferSize = bytes;
  }
}

void TNamedPipeSocket::ReadMoreData() {
  // Only bytes that have arrived are counted, so nothing below is allocated
  // from what a peer merely announced.
  const platform::PipePeekResult peek = platform::PipePeek(fHandle);
  if (peek.error != platform::kErrorSuccess || peek.bytesLeftThisMessage == 0) {
    Fail(fReadStatus, peek.error != platform::kErrorSuccess ? peek.error : platform::kErrorInvalidData);
    RaiseError(std::string("ReadMoreData failed"));
  }
  const uint32_t have = fReadStatus.fBytesTransferred;
  const uint32_t remaining = peek.bytesLeftThisMessage;
  if (static_cast<uint64_t>(have) + remaining > fMaxMessageSize) {
    // Refused before anything is allocated; the owner ends the connection.
    SetSocketError(SafeFormat("Message of more than %u bytes refused", fMaxMessageSize));
    fReadStatus.fResult = false;
    fReadStatus.fError = platform::kErrorInvalidData;
    fReadStatus.fStatus = TNamedPipeSocketStatus::ssError;
    return;
  }
  fReadStatus.fResult = true;
  void* buffer = nullptr;
  uint32_t size = 0;
  fReadStatus.GetBuffer(buffer, size, true);
  const uint32_t total = have + remaining;
  void* grown = std::realloc(buffer, total);
  if (grown == nullptr) {
    fReadStatus.SetBuffer(buffer, size, true);
    Fail(fReadStatus, platform::kErrorNotEnoughMemory);
    return;
  }
  fReadStatus.SetBuffer(grown, total, true);
  // The rest is already in the pipe: this read completes at once. Its event
  // signal is consumed here, so the owner does not see a second completion.
  platform::Handle event = fReadStatus.fOpCompleted.Handle();
  const uint32_t started =
      platform::PipeReadStart(fHandle, static_cast<uint8_t*>(grown) + have, remaining, event);
  platform::PipeIoResult result{started, 0};
  if (started == platform::kErrorSuccess || started == platform::kErrorMoreData || started == platform::kErrorIoPending) {
    result = platform::PipeReadResult(fHandle, true);
    platform::EventReset(event);
  }
  if (result.error != platform::kErrorSuccess && result.error != platform::kErrorMoreData) {
    Fail(fReadStatus, result.error);
    RaiseError(std::string("ReadMoreData, ReadFile failed ???"));
  }
  if (result.bytes != remaining || result.error != platform::kErrorSuccess) {
    fReadStatus.fResult = false;
    fReadStatus.fError = platform::kErrorInvalidData;
    fReadStatus.fStatus = TNamedPipeSocketStatus::ssError;
    RaiseError("ReadMoreData: %d bytes avail, but %d bytes read??", remaining, result.bytes);
  }
  fReadStatus.fBytesTransferred = total;
}

bool TNamedPipeSocket::WriteNP(const void* aBuffer, uint32_t aSize) {
  CheckIo(fWriteStatus, "Write: Socket is not idle or ready");
  // The buffer belongs to the caller (the command being sent).
  fWriteStatus.SetBuffer(const_cast<void*>(aBuffer), aSize, false);
  fWriteStatus.fStatus = TNamedPipeSocketStatus::ssBusy;
  fWriteStatus.fBytesTransferred = 0;
  fWriteStatus.fError = platform::kErrorSuccess;
  const uint32_t started = platform::PipeWriteStart(fHandle, aBuffer, aSize, fWriteStatus.fOpCompleted.Handle());
  if (started == platform::kErrorSuccess) return fDirectCompletion;
  if (started == platform::kErrorIoPending) return false;
  Fail(fWriteStatus, started);
  LogFatal("Synchronous WRITE event failed with error %d %s", started, SocketError());
  return EndedAtOnce(fWriteStatus);
}

void TNamedPipeSocket::UpdateWriteResult() {
  if (fWriteStatus.fStatus == TNamedPipeSocketStatus::ssError) {
    fWriteStatus.fResult = false;
    return;
  }
  if (fWriteStatus.fStatus != TNamedPipeSocketStatus::ssBusy) {
    RaiseError(std::string("UpdateWriteResult: Socket is not in busy state!"));
  }
  if (!Connected()) {
    Fail(fWriteStatus, platform::kErrorPipeNotConnected);
    return;
  }
  const platform::PipeIoResult result = platform::PipeWriteResult(fHandle, false);
  if (result.error == platform::kErrorIoIncomplete) {
    fWriteStatus.fResult = false;  // still running: the event will come again
    return;
  }
  fWriteStatus.fResult = result.error == platform::kErrorSuccess;
  fWriteStatus.fBytesTransferred = result.bytes;
  fWriteStatus.fStatus = TNamedPipeSocketStatus::ssReady;
  if (result.error != platform::kErrorSuccess) Fail(fWriteStatus, result.error);
}

void TNamedPipeSocket::Disconnect() {
  Assert(Connected(), "Socket is already disconnected");
  if (fActiveThreadId != 0) {
    Assert(platform::CurrentThreadId() == fActiveThreadId,
           std::string("Only the calling thread (R/W) can disconnect, see MSDN: CancelIO"));
  }
  Close();
}

// ---------------------------------------------------------------------------
void TNamedPipeConfig::Assign(const TNamedPipeConfig& aSource) noexcept {
  fAccess = aSource.fAccess;
  fBlockMode = aSource.fBlockMode;
  fDefaultWait = aSource.fDefaultWait;
  fOpMode = aSource.fOpMode;
  fReadMode = aSource.fReadMode;
  fReadSize = aSource.fReadSize;
  fWriteMode = aSource.fWriteMode;
  fWriteSize = aSource.fWriteSize;
}

// ---------------------------------------------------------------------------
bool TNamedPipeClientSocket::Connect(const std::u16string& aName) {
  if (Connected()) RaiseClassError<Exception>("Connect: Already connected");
  if (aName.empty() || aName.find(u'\\') != std::u16string::npos) {
    RaiseClassError<Exception>(SafeFormat("Connect: Invalid pipe name \"%s\"", platform::Utf16ToUtf8(aName)));
  }
  fPipeName = u"\\\\.\\pipe\\" + aName;
  platform::PipeClientOptions options;
  switch (fConfig.fAccess) {
    case kPipeConfigAccessRead: options.access = platform::kPipeAccessRead; break;
    case kPipeConfigAccessWrite: options.access = platform::kPipeAccessWrite; break;
    case kPipeConfigAccessReadWrite: options.access = platform::kPipeAccessReadWrite; break;
    default: options.access = 0; break;
  }
  // The platform sets the read mode as part of the open. A pipe that opened
  // but would not take message mode is not "no pipe": it raises.
  options.messageReadMode = fConfig.fReadMode == TPipeMode::pmMessage;
  const platform::PipeOpenResult opened = PipeOpener().load(std::memory_order_acquire)(fPipeName, options);
  fLastOpenError = opened.error;
  if (opened.readModeFailed) {
    if (opened.pipe != nullptr) platform::PipeClose(opened.pipe);
    RaiseError("Connect: Failed to set pipe read mode: %s", platform::ErrorText(opened.error));
  }
  if (opened.pipe == nullptr) return false;
  Attach(opened.pipe);
  return true;
}

TPipeOpener TNamedPipeClientSocket::SetPipeOpenerForTests(TPipeOpener aOpener) noexcept {
  return PipeOpener().exchange(aOpener != nullptr ? aOpener : &platform::PipeOpen, std::memory_order_acq_rel);
}
