#include "zvfmsapi/commands/sockets/sockets.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "debug/exceptionrecorder.h"
#include "platform/platform.h"

namespace {

// Indexes of fEventList, in the order the events are added (lowest wins).
constexpr uint32_t kTermIndex = 0;
constexpr uint32_t kReadWakeupIndex = 1;
constexpr uint32_t kWriteWakeupIndex = 2;
constexpr uint32_t kReadDoneIndex = 3;
constexpr uint32_t kWriteDoneIndex = 4;

// Commands read or written in a row before the thread looks at its other
// events again (a peer that keeps sending must not hold up writes or a stop).
constexpr int kCommandsPerTurn = 16;

// Write failures that say the peer has closed its end. What it sent before
// stays in the pipe: reads deliver it, then report the end.
bool PeerClosed(uint32_t aError) {
  return aError == platform::kErrorNoData || aError == platform::kErrorBrokenPipe ||
         aError == platform::kErrorPipeNotConnected;
}

}  // namespace

const char* CommandSocketStatusText(TZVFMSCommandSocketStatus aStatus) {
  switch (aStatus) {
    case TZVFMSCommandSocketStatus::cssConnecting: return "Connecting";
    case TZVFMSCommandSocketStatus::cssConnected: return "Connected";
    case TZVFMSCommandSocketStatus::cssActive: return "Active";
    case TZVFMSCommandSocketStatus::cssDisconnecting: return "Disconnecting";
    case TZVFMSCommandSocketStatus::cssDisconnected: return "Disconnected";
    case TZVFMSCommandSocketStatus::cssError: return "Error";
  }
  return "Unknown";
}

// ---------------------------------------------------------------------------
TZVFMSCommandSocket::TZVFMSCommandSocket(uint32_t aSocketID, std::unique_ptr<TNamedPipeSocket> aSocket)
    : TThreadEx(SafeFormat("TZVFMSCommandSocket %u", aSocketID), false),
      fSocketID(aSocketID),
      fPipeSocket(std::move(aSocket)),
      fPeerProcessId(fPipeSocket ? fPipeSocket->PeerProcessId() : 0),
      fTermEvent("TZVFMSCommandSocket.fTermEvent", false, true),
      fReadWakeup("TZVFMSCommandSocket.fReadWakeUp", false, true),
      fWriteWakeup("TZVFMSCommandSocket.fWriteWakeUp", false, true),
      fEventList("TZVFMSCommandSocket.fEventList"),
      fWriteLock("TZVFMSCommandSocket.fWriteLock"),
      fFreeLock("TZVFMSCommandSocket.fFreeLock") {
  if (!fPipeSocket) RaiseError(std::string("Create: No pipe socket"));
  fEventList.Add(&fTermEvent);
  fEventList.Add(&fReadWakeup);
  fEventList.Add(&fWriteWakeup);
  fEventList.Add(&fPipeSocket->ReadStatus().OpCompleted());
  fEventList.Add(&fPipeSocket->WriteStatus().OpCompleted());
  // Reads and writes that end at once are handled on the spot; only those
  // that wait come back through the events above.
  fPipeSocket->SetDirectCompletion();
  fWritesFromCallers = fPipeSocket->AllowWritesFromAnyThread();
  // Everything Execute uses exists now: let the thread run (it waits for its
  // events until Start wakes it).
  AfterConstruction();
}

TZVFMSCommandSocket::~TZVFMSCommandSocket() {
  // A destructor cannot raise: what goes wrong is recorded and the teardown
  // goes on as safely as it can.
  try {
    Disconnect();
  } catch (const std::exception& e) {
    exceptionrecorder::HandleCaughtException(e, "TZVFMSCommandSocket.Destroy");
  }
  // Also when Disconnect refused or returned early: nothing below may run
  // while the thread still touches the pipe or the handlers.
  if (!OnOwnThread()) TerminateAndWait();
  // A thread stopped before its body began never ran the finally steps:
  // handlers must still hear that the connection ended.
  if (!OnOwnThread() && Status() != TZVFMSCommandSocketStatus::cssDisconnected) Finish(-1);
  DispatchDestroy();
  FreeHandedObjects();
  if (fHandlers.Count() != 0) {
    exceptionrecorder::HandleCaughtException(EAssertionException("There are still handlers attached to the socket!"),
                                             "TZVFMSCommandSocket.Destroy");
    // Their references go with the list; the handlers themselves belong to
    // whoever made them.
    try {
      fHandlers.Clear();
    } catch (const std::exception& e) {
      exceptionrecorder::HandleCaughtException(e, "TZVFMSCommandSocket.Destroy");
    }
  }
  {
    // The thread has ended: nobody else writes any more.
    TLockGuard<TCriticalSection> guard(fWriteLock);
    if (fCurrentCommand != nullptr) std::exchange(fCurrentCommand, nullptr)->_Release();
    fCallerWritten.clear();
  }
  fDispatching.clear();
  // The queue releases what was never written; the pipe socket closes itself
  // if the thread never got to it.
}

bool TZVFMSCommandSocket::OnOwnThread() const noexcept { return platform::CurrentThreadId() == ThreadId(); }

bool TZVFMSCommandSocket::ChangeLiveStatus(TZVFMSCommandSocketStatus aTo) noexcept {
  TZVFMSCommandSocketStatus current = fStatus.load(std::memory_order_acquire);
  for (;;) {
    if (current != TZVFMSCommandSocketStatus::cssConnecting && current != TZVFMSCommandSocketStatus::cssConnected &&
        current != TZVFMSCommandSocketStatus::cssActive) {
      return false;
    }
    if (fStatus.compare_exchange_weak(current, aTo, std::memory_order_acq_rel)) return true;
  }
}

// ---------------------------------------------------------------------------
// Handlers.

void TZVFMSCommandSocket::AddHandler(IZVFMSSocketEventHandler* aHandler, TWriteCompletions aWriteCompletions) {
  if (aHandler == nullptr) RaiseError(std::string("AddHandler: No handler"));
  std::lock_guard<TZVFMSSocketEventHandlerList> guard(fHandlers);
  const int32_t index = fHandlers.Add(TInterfaceRef<IZVFMSSocketEventHandler>(aHandler));
  if (aWriteCompletions == TWriteCompletions::wcIgnored) fWriteIgnorers.push_back(aHandler);
  UpdateWritesIgnored();
  if (index == 0) aHandler->ISocketPrimaryHandler(this);
}

void TZVFMSCommandSocket::UpdateWritesIgnored() {
  bool ignored = fHandlers.Count() > 0;
  for (int32_t i = 0; ignored && i < fHandlers.Count(); ++i) {
    IZVFMSSocketEventHandler* const handler = fHandlers.GetItem(i).get();
    ignored = std::find(fWriteIgnorers.begin(), fWriteIgnorers.end(), handler) != fWriteIgnorers.end();
  }
  fWritesIgnored.store(ignored, std::memory_order_release);
}

void TZVFMSCommandSocket::RemoveHandler(IZVFMSSocketEventHandler* aHandler) {
  if (aHandler == nullptr) return;
  std::lock_guard<TZVFMSSocketEventHandlerList> guard(fHandlers);
  // Found by pointer, without taking a reference: a handler may call this
  // from its destructor, when its count has already reached zero.
  int32_t index = -1;
  for (int32_t i = 0; i < fHandlers.Count(); ++i) {
    if (fHandlers.GetItem(i).get() == aHandler) {
      index = i;
      break;
    }
  }
  if (index < 0) return;
  fHandlers.Delete(index);
  // A handler listed twice stays an ignorer while one listing remains.
  bool stillListed = false;
  for (int32_t i = 0; !stillListed && i < fHandlers.Count(); ++i) stillListed = fHandlers.GetItem(i).get() == aHandler;
  if (!stillListed) std::erase(fWriteIgnorers, aHandler);
  UpdateWritesIgnored();
  if (index == 0 && fHandlers.Count() > 0) {
    TInterfaceRef<IZVFMSSocketEventHandler> primary = fHandlers.First();
    primary->ISocketPrimaryHandler(this);
  }
}

void TZVFMSCommandSocket::HandlersNow(THandlersNow& aNow) {
  std::lock_guard<TZVFMSSocketEventHandlerList> guard(fHandlers);
  for (int32_t i = 0; i < fHandlers.Count(); ++i) aNow.Add(fHandlers.GetItem(i).get());
}

bool TZVFMSCommandSocket::StillHandler(IZVFMSSocketEventHandler* aHandler) {
  std::lock_guard<TZVFMSSocketEventHandlerList> guard(fHandlers);
  for (int32_t i = 0; i < fHandlers.Count(); ++i) {
    if (fHandlers.GetItem(i).get() == aHandler) return true;
  }
  return false;
}

// Dispatches run with no lock held: a handler may call a host (the router's
// status and connection events reach the host's notifications), and a host
// thread must be able to take the list's lock meanwhile. The handlers are
// copied with a reference each; one taken off before its turn is skipped,
// one added during the dispatch waits for the next.
template <class Call>
void TZVFMSCommandSocket::ForEachHandlerForward(Call aCall) {
  THandlersNow handlers;
  HandlersNow(handlers);
  for (size_t n = 0; n < handlers.Size(); ++n) {
    if (!StillHandler(handlers[n])) continue;
    if (aCall(*handlers[n])) return;
  }
}

template <class Call>
void TZVFMSCommandSocket::ForEachHandlerBackward(const char* aWhere, Call aCall) noexcept {
  try {
    THandlersNow handlers;
    HandlersNow(handlers);
    for (size_t n = handlers.Size(); n-- > 0;) {
      try {
        if (!StillHandler(handlers[n])) continue;  // an earlier call removed more than itself
        aCall(*handlers[n], static_cast<int32_t>(n));
      } catch (const std::exception& e) {
        // Every handler hears of it, whatever one of them did.
        exceptionrecorder::HandleCaughtException(e, aWhere);
      }
    }
  } catch (const std::exception& e) {
    exceptionrecorder::HandleCaughtException(e, aWhere);
  }
}

bool TZVFMSCommandSocket::DispatchComplete(TZVFMSCommand* aCommand, bool aRead) {
  // The dispatch's own reference: a handler may drop any other one.
  TManagedRef<TZVFMSCommand> hold = TManagedRef<TZVFMSCommand>::Share(aCommand);
  bool result = true;
  ForEachHandlerForward([&](IZVFMSSocketEventHandler& aHandler) {
    bool handled = false;
    result = aRead ? aHandler.ISocketReadComplete(this, aCommand, handled)
                   : aHandler.ISocketWriteComplete(this, aCommand, handled);
    return handled || !result;
  });
  return result;
}

void TZVFMSCommandSocket::DispatchTimeOut() {
  LogInfo("Socket timeout detected, dispatching to interface(s)");
  ForEachHandlerForward([&](IZVFMSSocketEventHandler& aHandler) {
    bool handled = false;
    bool second = true;  // passed as true and not looked at afterwards
    aHandler.ISocketTimeOut(this, handled, second);
    return handled;
  });
}

void TZVFMSCommandSocket::DispatchDisconnect() noexcept {
  LogInfo("TZVFMSCommandSocket.DispatchDisconnect");
  ForEachHandlerBackward("TZVFMSCommandSocket.DispatchDisconnect",
                         [&](IZVFMSSocketEventHandler& aHandler, int32_t) { aHandler.ISocketDisconnected(this); });
}

void TZVFMSCommandSocket::DispatchDestroy() noexcept {
  ForEachHandlerBackward("TZVFMSCommandSocket.DispatchDestroy", [&](IZVFMSSocketEventHandler& aHandler, int32_t aIndex) {
    LogInfo("DispatchDestroy vI = %d", aIndex);
    aHandler.ISocketDestroying(this);
  });
}

void TZVFMSCommandSocket::HandshakeBugFix(TObjectEx* aObject) {
  if (aObject == nullptr) return;
  TLockGuard<TCriticalSection> guard(fFreeLock);
  for (TObjectEx* held : fFreeObjects) {
    if (held == aObject) return;  // handed over twice: freed once
  }
  fFreeObjects.push_back(aObject);
}

void TZVFMSCommandSocket::FreeHandedObjects() noexcept {
  std::vector<TObjectEx*> objects;
  try {
    TLockGuard<TCriticalSection> guard(fFreeLock);
    objects.swap(fFreeObjects);
  } catch (const std::exception& e) {
    exceptionrecorder::HandleCaughtException(e, "TZVFMSCommandSocket.FreeObject");
    return;
  }
  // Freed outside the lock: a destructor may well come back to the socket
  // (the handshake takes itself off the handler list).
  for (TObjectEx* object : objects) {
    try {
      delete object;
    } catch (...) {
      // Destructors do not raise; nothing to undo if one did.
    }
  }
}

// ---------------------------------------------------------------------------
// Control from any thread.

namespace {
std::atomic<void (*)(TZVFMSCommandSocket*)> gStartedHook{nullptr};
std::atomic<void (*)(TZVFMSCommandSocket*, uint32_t)> gWriteFailedHook{nullptr};
}  // namespace

void TZVFMSCommandSocket::SetStartedHookForTests(void (*aHook)(TZVFMSCommandSocket*)) noexcept {
  gStartedHook.store(aHook, std::memory_order_release);
}

void TZVFMSCommandSocket::SetWriteFailedHookForTests(void (*aHook)(TZVFMSCommandSocket*, uint32_t)) noexcept {
  gWriteFailedHook.store(aHook, std::memory_order_release);
}

void TZVFMSCommandSocket::Start() {
  if (fHandlers.Count() == 0) RaiseError(std::string("Cannot start a socket without a handler"));
  // Active before the thread may read: the peer's first packets can finish a
  // handshake on that thread at once, and a socket that did not count as
  // active yet then dropped the status packet that makes the client ready.
  ChangeLiveStatus(TZVFMSCommandSocketStatus::cssActive);
  fReadWakeup.Signal();
  fWriteWakeup.Signal();
  if (auto* hook = gStartedHook.load(std::memory_order_acquire)) hook(this);
}

void TZVFMSCommandSocket::SendCommand(TZVFMSCommand* aCommand) {
  if (aCommand == nullptr) RaiseError(std::string("SendCommand: No command"));
  const TZVFMSCommandSocketStatus status = Status();
  if (status == TZVFMSCommandSocketStatus::cssDisconnecting || status == TZVFMSCommandSocketStatus::cssDisconnected ||
      status == TZVFMSCommandSocketStatus::cssError) {
    LogInfo("Trying to call Socket.SendCommand, but it's in the \"%s\" state", CommandSocketStatusText(status));
    return;
  }
  if (IsHighPriority(aCommand->Priority())) {
    // The most recent urgent command goes first.
    fOutQueue.Insert(0, aCommand);
  } else {
    fOutQueue.Add(aCommand);
  }
  if (OnOwnThread()) {
    // A handler queues it: written once its event's handling has returned,
    // so everything it queues in one go goes out in priority order.
    fWriteAfterEvent = true;
  } else if (fWritesFromCallers && status == TZVFMSCommandSocketStatus::cssActive) {
    WriteOnCallersThread();
  } else {
    // Not started yet (Start wakes the thread), or the platform wants every
    // write on the socket's thread.
    fWriteWakeup.Signal();
  }
}

void TZVFMSCommandSocket::SendCommandEx(uint32_t aCommandSig, TZVFMSCommand* aCommand) {
  if (aCommand == nullptr) RaiseError(std::string("SendCommandEx: No command"));
  if (aCommandSig != 0) aCommand->SetCommandSig(aCommandSig);
  SendCommand(aCommand);
}

void TZVFMSCommandSocket::SetTimeOut(uint32_t aTimeOut) {
  if (fTimeOut.exchange(aTimeOut, std::memory_order_acq_rel) != aTimeOut) fTermEvent.Signal();
}

void TZVFMSCommandSocket::Disconnect() {
  Assert(!OnOwnThread(), "Commandsocket may not call disconnect in it's own thread context (waitfor will deadlock!)");
  if (Status() == TZVFMSCommandSocketStatus::cssDisconnected) return;
  TerminateAndWait();
}

void TZVFMSCommandSocket::DisconnectAfterQueueIsEmpty() {
  if (!OnOwnThread()) {
    LogInfo("DisconnectAfterQueueIsEmpty called from external thread context, not sure if this should be possible!");
  }
  if (!ChangeLiveStatus(TZVFMSCommandSocketStatus::cssDisconnecting)) return;
  // With nothing queued and nothing being written no completion would come
  // to notice the empty queue: look now.
  fWriteWakeup.Signal();
}

void TZVFMSCommandSocket::TerminatedSet() {
  fStopRequested.store(true, std::memory_order_release);
  fTermEvent.Signal();
}

uint32_t TZVFMSCommandSocket::PeerProcessId() const { return fPeerProcessId; }

// ---------------------------------------------------------------------------
// The socket's thread.

TZVFMSCommand* TZVFMSCommandSocket::WrapReceived(void* aBuffer, uint32_t aSize) noexcept {
  if (aBuffer == nullptr) return nullptr;
  // The header is read only once the block is known to hold one; the block
  // starts an allocation, so the header is aligned.
  if (aSize < kZVFMSPacketHeaderSize ||
      static_cast<const TZVFMSPacketHeader*>(aBuffer)->DataSize != aSize - kZVFMSPacketHeaderSize) {
    TZVFMSCommand::FreePacket(aBuffer);
    return nullptr;
  }
  try {
    return TZVFMSCommand::CreateFromPacket(aBuffer, aSize, true);
  } catch (...) {
    // Only out of memory for the command object is left (the checks above
    // are the ones it makes), and then the block is still ours.
    TZVFMSCommand::FreePacket(aBuffer);
    return nullptr;
  }
}

void TZVFMSCommandSocket::ReadNextCommand() {
  Assert(OnOwnThread(), "ReadNextCommand may only be called from within the TZVFMSCommandSocket");
  fReadAfterEvent = true;
}

void TZVFMSCommandSocket::SendNextCommand() {
  Assert(OnOwnThread(), "SendNextCommand may only be called from within the TZVFMSCommandSocket");
  fWriteAfterEvent = true;
}

void TZVFMSCommandSocket::ReadCommands() {
  fReadsHeld = false;  // reading was asked for
  for (int n = 0; n < kCommandsPerTurn; ++n) {
    if (fStopRequested.load(std::memory_order_acquire) || !fPipeSocket->ReadStatus().CanStart()) return;
    if (!fPipeSocket->ReadNP(kReadSize)) return;  // waits: the read-done event continues
    if (!ReadComplete()) return;                  // a handler stopped reads, or the pipe failed
  }
  fReadWakeup.Signal();
}

TZVFMSCommandSocket::TWriteStart TZVFMSCommandSocket::StartNextWrite() {
  {
    std::lock_guard<TZVFMSCommandList> guard(fOutQueue);
    if (fOutQueue.Count() == 0) return TWriteStart::wsEmpty;
    TZVFMSCommand* next = fOutQueue.First();
    next->_AddRef();  // the socket's reference while it is written
    fCurrentCommand = next;
    fOutQueue.Extract(0);  // drops the queue's reference
  }
  return fPipeSocket->WriteNP(fCurrentCommand->Header(), fCurrentCommand->TotalSize()) ? TWriteStart::wsEnded
                                                                                       : TWriteStart::wsPending;
}

bool TZVFMSCommandSocket::CollectWrite(TManagedRef<TZVFMSCommand>& aWritten) {
  // The socket's reference on the written command goes with aWritten,
  // whatever happened.
  aWritten = TManagedRef<TZVFMSCommand>::Adopt(std::exchange(fCurrentCommand, nullptr));
  return fPipeSocket->WriteStatus().Result();
}

void TZVFMSCommandSocket::WriteOnCallersThread() {
  bool wake = false;
  {
    TLockGuard<TCriticalSection> guard(fWriteLock);
    // Once the pipe is closed what is queued goes with the socket; while a
    // write is outstanding the socket's thread continues after it.
    while (fPipeSocket->Connected() && fWriteFailure == 0 && fPipeSocket->WriteStatus().CanStart()) {
      if (StartNextWrite() != TWriteStart::wsEnded) {
        // Empty, or the pipe is full: the socket's thread completes that
        // write (its event) and writes the rest.
        break;
      }
      fPipeSocket->UpdateWriteResult();
      TManagedRef<TZVFMSCommand> written;
      if (!CollectWrite(written)) {
        // The socket's thread decides how the connection ends.
        NoteWriteFailure();
        wake = true;
        break;
      }
      // No handler would do anything with the completion: the reference
      // goes here, and the socket's thread sleeps on.
      if (fWritesIgnored.load(std::memory_order_acquire)) continue;
      // Hand-over: from here the socket's thread owns this reference and
      // tells the handlers; one wake-up serves all written meanwhile.
      wake = wake || fCallerWritten.empty();
      fCallerWritten.push_back(std::move(written));
    }
  }
  if (wake) fWriteWakeup.Signal();
}

uint32_t TZVFMSCommandSocket::NoteWriteFailure() {
  if (fWriteFailure == 0) {
    const uint32_t error = fPipeSocket->WriteStatus().Error();
    fWriteFailure = error != platform::kErrorSuccess ? error : platform::kErrorGenFailure;
  }
  return fWriteFailure;
}

void TZVFMSCommandSocket::EndAfterWriteFailure(uint32_t aError) {
  if (fDrainingReads || fStopRequested.load(std::memory_order_acquire)) return;
  if (auto* hook = gWriteFailedHook.load(std::memory_order_acquire)) hook(this, aError);
  if (!PeerClosed(aError) || fReadsHeld) {
    // Not a peer that hung up, or a handler takes nothing more now: nothing
    // is left to wait for.
    Terminate();
    return;
  }
  // A read is outstanding, or reads go on after this event, or Start begins
  // them: their end (the peer's close) ends the connection.
  LogInfo("A write found the peer gone (%u): reading what it sent before it closed", aError);
  fDrainingReads = true;
}

bool TZVFMSCommandSocket::DispatchCallerWrites() {
  uint32_t failure = 0;
  fDispatching.clear();  // what a dispatch that raised left behind
  {
    TLockGuard<TCriticalSection> guard(fWriteLock);
    // Hand-over: the references move to the socket's thread (fDispatching
    // is its own; the swap keeps both vectors' room for the next round).
    fDispatching.swap(fCallerWritten);
    failure = fWriteFailure;
  }
  bool result = true;
  for (size_t i = 0; i < fDispatching.size(); ++i) {
    const TManagedRef<TZVFMSCommand> written = std::move(fDispatching[i]);
    result = DispatchComplete(written.get(), false);
  }
  fDispatching.clear();
  if (failure != 0) {
    EndAfterWriteFailure(failure);
    return false;
  }
  return result;
}

void TZVFMSCommandSocket::WriteCommands() {
  if (!DispatchCallerWrites()) return;
  for (int n = 0; n < kCommandsPerTurn; ++n) {
    if (fStopRequested.load(std::memory_order_acquire)) return;
    TManagedRef<TZVFMSCommand> written;
    uint32_t failure = 0;
    {
      TLockGuard<TCriticalSection> guard(fWriteLock);
      // A caller's write that failed meanwhile: its wake-up brings the
      // failure to DispatchCallerWrites.
      if (fWriteFailure != 0) return;
      if (!fPipeSocket->WriteStatus().CanStart()) {
        LogInfo("Socket is not Idle or ready");
        return;
      }
      switch (StartNextWrite()) {
        case TWriteStart::wsEmpty:
          if (Status() == TZVFMSCommandSocketStatus::cssDisconnecting) {
            LogInfo("I've just sent the last command in my queue... terminating now!");
            Terminate();
          }
          return;
        case TWriteStart::wsPending:
          return;  // the write-done event continues
        case TWriteStart::wsEnded:
          fPipeSocket->UpdateWriteResult();
          if (!CollectWrite(written)) failure = NoteWriteFailure();
          break;
      }
    }
    if (failure != 0) {
      EndAfterWriteFailure(failure);
      return;
    }
    if (!DispatchComplete(written.get(), false)) return;
  }
  fWriteWakeup.Signal();
}

bool TZVFMSCommandSocket::ReadComplete() {
  fPipeSocket->UpdateReadResult();
  TNamedPipeRWStatus& status = fPipeSocket->ReadStatus();
  if (status.Status() == TNamedPipeSocketStatus::ssBusy) return false;  // not ended yet; its event comes again
  if (!status.Result()) {
    Terminate();
    return false;
  }
  void* buffer = nullptr;
  uint32_t capacity = 0;
  status.GetBuffer(buffer, capacity, true);
  const bool goOn = ProcessReceived(buffer, status.BytesTransferred());
  fReadsHeld = !goOn;
  if (fReadsHeld && fDrainingReads && !fReadAfterEvent) {
    // The peer has gone and a handler takes nothing more now: the reads
    // would never reach the end that ends the connection.
    Terminate();
  }
  return goOn;
}

bool TZVFMSCommandSocket::ProcessReceived(void* aBuffer, uint32_t aSize) {
  TZVFMSCommand* received = WrapReceived(aBuffer, aSize);
  if (received == nullptr) {
    // A message that is not a packet is dropped; the connection goes on.
    LogError("ReadComplete: dropped a malformed packet of %u bytes", aSize);
    return true;
  }
  TManagedRef<TZVFMSCommand> command = TManagedRef<TZVFMSCommand>::Adopt(received);
  command->SetSourceCID(fSocketID);
  const bool result = DispatchComplete(command.get(), true);
  command.reset();  // handlers that keep it took their own reference
  FreeHandedObjects();
  return result;
}

bool TZVFMSCommandSocket::WriteComplete() {
  TManagedRef<TZVFMSCommand> written;
  uint32_t failure = 0;
  {
    TLockGuard<TCriticalSection> guard(fWriteLock);
    if (fWriteFailure != 0) return false;  // told already; nothing is written any more
    // Only this thread collects a write that had to wait; an event with
    // nothing outstanding has nothing to report.
    if (fPipeSocket->WriteStatus().CanStart()) return true;
    fPipeSocket->UpdateWriteResult();
    if (fPipeSocket->WriteStatus().Status() == TNamedPipeSocketStatus::ssBusy) return false;  // not ended yet
    if (!CollectWrite(written)) failure = NoteWriteFailure();
  }
  if (failure != 0) {
    EndAfterWriteFailure(failure);
    return false;
  }
  if (!written) return true;
  return DispatchComplete(written.get(), false);
}

void TZVFMSCommandSocket::HandleEvent(uint32_t aIndex) {
  switch (aIndex) {
    case kTermIndex:
      break;  // stop, or restart the wait with a new time-out
    case kReadWakeupIndex:
      ReadCommands();
      break;
    case kWriteWakeupIndex:
      WriteCommands();
      break;
    case kReadDoneIndex:
      if (ReadComplete()) ReadCommands();
      break;
    case kWriteDoneIndex:
      if (WriteComplete()) WriteCommands();
      break;
    default:
      break;
  }
}

void TZVFMSCommandSocket::RunAfterEvent() {
  // Handlers called from here may ask again; after a bounded number of rounds
  // the rest goes through the wake-ups so the thread's events get a turn.
  for (int round = 0; fReadAfterEvent || fWriteAfterEvent; ++round) {
    if (fStopRequested.load(std::memory_order_acquire)) return;
    if (round == kCommandsPerTurn) {
      if (std::exchange(fReadAfterEvent, false)) fReadWakeup.Signal();
      if (std::exchange(fWriteAfterEvent, false)) fWriteWakeup.Signal();
      return;
    }
    if (std::exchange(fReadAfterEvent, false)) ReadCommands();
    if (std::exchange(fWriteAfterEvent, false)) WriteCommands();
  }
}

void TZVFMSCommandSocket::Execute() {
  LogInfo("TZVFMSCommandSocket.Execute START");
  int64_t lastIndex = -1;
  try {
    while (!fStopRequested.load(std::memory_order_acquire)) {
      uint32_t result = platform::kWaitFailed;
      if (fEventList.WaitFor(result, TimeOut())) {
        lastIndex = result - platform::kWaitObject0;
        HandleEvent(result - platform::kWaitObject0);
        RunAfterEvent();
      } else if (result == platform::kWaitTimeout) {
        DispatchTimeOut();
        RunAfterEvent();
      } else {
        RaiseError("Execute: Waiting for the socket's events failed (%u)", result);
      }
    }
  } catch (...) {
    Finish(lastIndex);
    throw;  // recorded by the thread base
  }
  Finish(lastIndex);
  LogInfo("TZVFMSCommandSocket.Execute END");
}

void TZVFMSCommandSocket::Finish(int64_t aLastIndex) noexcept {
  LogInfo("TZVFMSCommandSocket.Execute FINALLY %d", aLastIndex);
  fStatus.store(TZVFMSCommandSocketStatus::cssDisconnected, std::memory_order_release);
  try {
    // Not while a caller writes.
    TLockGuard<TCriticalSection> guard(fWriteLock);
    if (fPipeSocket->Connected()) fPipeSocket->Disconnect();
  } catch (const std::exception& e) {
    exceptionrecorder::HandleCaughtException(e, "TZVFMSCommandSocket.Execute");
  }
  DispatchDisconnect();
}

// ---------------------------------------------------------------------------
TZVFMSCommandSocket* TZVFMSCommandSocketList::SocketById(uint32_t aSocketId) {
  std::lock_guard<TZVFMSCommandSocketList> guard(*this);
  for (int32_t index = 0; index < Count(); ++index) {
    TZVFMSCommandSocket* socket = GetItem(index);
    if (socket != nullptr && socket->SocketID() == aSocketId) return socket;
  }
  return nullptr;
}
