// The serving end of a named pipe: creates the pipe's instances, waits for
// clients on its own thread and hands every connected instance out as a
// TNamedPipeSocket (the same overlapped read/write model as a client end), so
// a command socket runs on either end.
//
// The server keeps fListening instances waiting for a client at all times
// (each accepted one is replaced at once). When the pipe's instance limit is
// reached, it tries again every kRetryMs until a handed-out instance has been
// closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "namedpipes/namedpipes.h"
#include "threading/synchronisation.h"
#include "threading/threadex.h"

ZVF_DECLARE_EXCEPTION(ENamedPipeServerException, ENamedPipeSocketException);

// Receives each accepted client end, on the server's thread. The receiver owns
// the socket; it must not block for long (the next client waits meanwhile).
using TNamedPipeAcceptEvent = std::function<void(std::unique_ptr<TNamedPipeSocket> aSocket)>;

struct TNamedPipeServerOptions {
  uint32_t fMaxInstances = platform::kPipeUnlimitedInstances;  // 1..255
  uint32_t fListening = 1;         // instances waiting for a client at once (1..8)
  bool fFirstInstance = false;     // refuse a name that some process already serves
};

class TNamedPipeServer final : public TThreadEx {
  ZVF_OBJECT("TNamedPipeServer", ENamedPipeServerException)
  ZVF_LOG_TAG("PipeServer")
 public:
  // How long the server waits before it tries again to create an instance
  // that the pipe's limit (or a transient failure) refused.
  static constexpr uint32_t kRetryMs = 200;
  static constexpr uint32_t kMaxListening = 8;

  // Serves "\\.\pipe\" + aName. The first instance is created before this
  // returns, so a client may connect at once; a name that cannot be served
  // raises (with the system error text).
  TNamedPipeServer(const std::u16string& aName, TNamedPipeAcceptEvent aOnAccept,
                   const TNamedPipeServerOptions& aOptions = {});
  // Stops the thread and closes the instances still waiting; sockets handed
  // out are their receivers'.
  ~TNamedPipeServer() override;

  const std::u16string& PipePath() const noexcept { return fPipePath; }
  // Clients handed out so far.
  uint32_t AcceptedCount() const noexcept { return fAccepted.load(std::memory_order_relaxed); }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  // One instance waiting for a client.
  struct TListener {
    platform::PipeEnd* fEnd = nullptr;
    std::unique_ptr<TEventObject> fConnected;  // the connect's completion event
    bool fWaiting = false;                     // a connect is outstanding
  };

  // A new instance, or null with the platform error in aError.
  platform::PipeEnd* CreateInstance(uint32_t& aError) const;
  // Starts waiting for a client on aListener; a client already there
  // completes at once. False when the instance had to be dropped.
  bool Listen(TListener& aListener);
  // Fills empty listener slots; true when all are filled.
  bool Replenish();
  void Accept(TListener& aListener);

  const std::u16string fPipePath;
  const TNamedPipeAcceptEvent fOnAccept;
  const TNamedPipeServerOptions fOptions;
  TEventObject fStopEvent;  // "TNamedPipeServer.fStopEvent", auto reset; set by Terminate
  std::vector<TListener> fListeners;  // the server's thread only (after construction)
  std::atomic<uint32_t> fAccepted{0};
  std::atomic<bool> fStopRequested{false};  // set by Terminate (any thread)
};
