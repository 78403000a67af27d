// TConnectionObserver: the stand-in service's eye on one connection. It is
// the connection's first handler, so it sees every command read and written
// before the handshake and the router do, and passes each on untouched. It
// prints what a reader of the demo wants to follow (who connected, how the
// handshake went, which status was sent, when the connection ended) and
// flags the router when the connection ends, so that connections that never
// got past the handshake are cleaned up too.
//
// With fBadIdenMagic it also plays a broken service: it answers INIT itself
// with an identity packet whose magic is wrong, and keeps INIT from the
// handshake.
//
// It is also where the faults that concern a connection happen (faults.h).
//
// All calls come on the connection's socket thread.
#pragma once

#include <cstdint>

#include "zvfmsapi/commands/router.h"
#include "zvfmsapi/commands/sockets/handler.h"

namespace zvfmsd {

class TConnectionObserver final : public TZVFMSSocketEventHandler {
  ZVF_OBJECT("TConnectionObserver", Exception)
 public:
  // Reference counted: the socket's handler list holds it.
  TConnectionObserver(TZVFMSCommandRouter* aRouter, uint32_t aConnectionId, bool aBadIdenMagic);

  bool ISocketReadComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) override;
  bool ISocketWriteComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) override;
  void ISocketDisconnected(TZVFMSCommandSocket* aSocket) override;

 private:
  void AnswerWithBadIdentity(TZVFMSCommandSocket* aSocket);
  // The cut-answer fault: a small message, an 8 MiB one, the end of the process.
  void SendCutMessages(TZVFMSCommandSocket* aSocket);

  TZVFMSCommandRouter* const fRouter;  // outlives every connection
  const uint32_t fConnectionId;
  const bool fBadIdenMagic;
};

}  // namespace zvfmsd
