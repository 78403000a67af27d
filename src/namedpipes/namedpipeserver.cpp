#include "namedpipes/namedpipeserver.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "debug/exceptionrecorder.h"
#include "platform/platform.h"

TNamedPipeServer::TNamedPipeServer(const std::u16string& aName, TNamedPipeAcceptEvent aOnAccept,
                                   const TNamedPipeServerOptions& aOptions)
    : TThreadEx(std::string_view("TNamedPipeServer"), false),
      fPipePath(u"\\\\.\\pipe\\" + aName),
      fOnAccept(std::move(aOnAccept)),
      fOptions(aOptions),
      fStopEvent("TNamedPipeServer.fStopEvent", false, true) {
  if (aName.empty() || aName.find(u'\\') != std::u16string::npos) {
    RaiseError("Create: Invalid pipe name \"%s\"", platform::Utf16ToUtf8(aName));
  }
  const uint32_t listening = std::clamp<uint32_t>(fOptions.fListening, 1, kMaxListening);
  fListeners.resize(listening);
  for (TListener& listener : fListeners) listener.fConnected = std::make_unique<TEventObject>("TNamedPipeServer.fConnected", false, true);
  // The first instance now: a name that cannot be served is the creator's
  // error, and a client may connect as soon as this constructor returns.
  uint32_t error = platform::kErrorSuccess;
  fListeners[0].fEnd = CreateInstance(error);
  if (fListeners[0].fEnd == nullptr) {
    TerminateAndWait();
    RaiseError("Create: Cannot serve the pipe \"%s\": %s", platform::Utf16ToUtf8(fPipePath), platform::ErrorText(error));
  }
  // And its wait for a client, before the thread runs: on Windows a client
  // may open the instance at once, and one that came and went before the
  // wait began would be dropped (ERROR_NO_DATA) instead of handed out as
  // every other client is. The thread is not started yet, so the listener is
  // ours alone here. Should this thread end first, Windows cancels the wait;
  // the server's thread then makes a new instance.
  Listen(fListeners[0]);
  AfterConstruction();
}

TNamedPipeServer::~TNamedPipeServer() {
  TerminateAndWait();
  for (TListener& listener : fListeners) {
    platform::PipeClose(listener.fEnd);  // also ends an outstanding connect
    listener.fEnd = nullptr;
  }
}

void TNamedPipeServer::TerminatedSet() {
  fStopRequested.store(true, std::memory_order_release);
  fStopEvent.Signal();
}

platform::PipeEnd* TNamedPipeServer::CreateInstance(uint32_t& aError) const {
  platform::PipeServerOptions options;
  options.maxInstances = fOptions.fMaxInstances;
  options.firstInstance = fOptions.fFirstInstance;
  const platform::PipeOpenResult created = platform::PipeCreateInstance(fPipePath, options);
  aError = created.error;
  return created.pipe;
}

bool TNamedPipeServer::Listen(TListener& aListener) {
  const uint32_t started = platform::PipeConnectStart(aListener.fEnd, aListener.fConnected->Handle());
  if (started == platform::kErrorSuccess || started == platform::kErrorIoPending) {
    aListener.fWaiting = true;
    return true;
  }
  LogError("Listen: waiting for a client failed: %s", platform::ErrorText(started));
  platform::PipeClose(aListener.fEnd);
  aListener.fEnd = nullptr;
  return false;
}

bool TNamedPipeServer::Replenish() {
  bool full = true;
  for (TListener& listener : fListeners) {
    if (listener.fEnd == nullptr) {
      uint32_t error = platform::kErrorSuccess;
      listener.fEnd = CreateInstance(error);
      if (listener.fEnd == nullptr) {
        // The pipe's instance limit (or a passing shortage): try again later.
        full = false;
        continue;
      }
    }
    if (!listener.fWaiting && !Listen(listener)) full = false;
  }
  return full;
}

void TNamedPipeServer::Accept(TListener& aListener) {
  const platform::PipeIoResult connected = platform::PipeConnectResult(aListener.fEnd, false);
  if (connected.error == platform::kErrorIoIncomplete) return;  // not yet: the event comes again
  aListener.fWaiting = false;
  platform::PipeEnd* end = std::exchange(aListener.fEnd, nullptr);
  if (connected.error != platform::kErrorSuccess) {
    // The client left before it was taken, or the wait was cancelled.
    platform::PipeClose(end);
    return;
  }
  fAccepted.fetch_add(1, std::memory_order_relaxed);
  // The next instance first: the name never lacks a listening instance while
  // the receiver works (the accepted one still counts as an instance).
  Replenish();
  try {
    fOnAccept(std::make_unique<TNamedPipeSocket>(end));
  } catch (const std::exception& e) {
    // The receiver's failure must not stop the server; the socket it was
    // given has gone with it.
    exceptionrecorder::HandleCaughtException(e, "TNamedPipeServer.Accept");
  }
}

void TNamedPipeServer::Execute() {
  while (!fStopRequested.load(std::memory_order_acquire)) {
    const bool full = Replenish();
    platform::Handle handles[1 + kMaxListening];
    TListener* waiting[1 + kMaxListening] = {};
    uint32_t count = 0;
    handles[count++] = fStopEvent.Handle();
    for (TListener& listener : fListeners) {
      if (listener.fWaiting) {
        waiting[count] = &listener;
        handles[count++] = listener.fConnected->Handle();
      }
    }
    const uint32_t result = platform::WaitAny(handles, count, full ? platform::kInfinite : kRetryMs);
    if (result == platform::kWaitFailed) RaiseError(std::string("Execute: waiting for clients failed"));
    if (result > platform::kWaitObject0 && result < platform::kWaitObject0 + count) {
      Accept(*waiting[result - platform::kWaitObject0]);
    }
  }
}
