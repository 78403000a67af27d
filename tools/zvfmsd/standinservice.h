// TStandInService: the server side of the protocol, built from the library's
// own protocol code in the server role. It serves the pipe with several
// instances, wraps each accepted end in a command socket with a fresh
// connection id, hands it to a server-role router (which runs the
// handshake), admits handshaken connections through fOnCanAcceptSocket and
// sends them the status the options ask for.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "namedpipes/namedpipeserver.h"
#include "options.h"
#include "store/modelstore.h"
#include "zvfmsapi/commands/router.h"

namespace zvfmsd {

class TStandInService {
 public:
  // aStore keeps the model and outlives the service.
  TStandInService(TZvfmsdOptions aOptions, TModelStore& aStore);
  ~TStandInService();
  TStandInService(const TStandInService&) = delete;
  TStandInService& operator=(const TStandInService&) = delete;

  // Sets the handshake identities, creates the router and the feature nodes
  // and serves the pipe. Raises when the pipe cannot be served.
  void Start();
  // Stops serving and ends every connection. Idempotent.
  void Stop();

  const TZvfmsdOptions& Options() const noexcept { return fOptions; }

 private:
  // On the pipe server's thread.
  void OnAccept(std::unique_ptr<TNamedPipeSocket> aPipe);
  // On a connection's socket thread, once its handshake has succeeded.
  void OnCanAcceptSocket(TZVFMSCommandSocket* aSocket, uint32_t& aCode, std::u16string& aMessage,
                         TZVFMSErrorCode& aErrCode, bool& aCanAccept);

  const TZvfmsdOptions fOptions;
  TModelStore& fStore;
  // Created by Start, freed by Stop (the thread that runs the service).
  std::unique_ptr<TZVFMSCommandRouter> fRouter;
  std::vector<TRef<TZVFMSCommandNode>> fNodes;
  std::unique_ptr<TNamedPipeServer> fPipeServer;
  std::atomic<uint32_t> fNextConnectionId{1};  // pipe server's thread
  std::atomic<uint32_t> fHandshaken{0};        // socket threads: connections past the handshake
};

}  // namespace zvfmsd
