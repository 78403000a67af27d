/*
 * Gives handlers a default reaction to a socket's destruction: taking themselves off it.
 */
#include "zvfmsapi/commands/sockets/handler.h"

#include "zvfmsapi/commands/sockets/sockets.h"

void TZVFMSSocketEventHandler::ISocketDestroying(TZVFMSCommandSocket* aSocket) {
  // A null socket is ignored.
  if (aSocket != nullptr) aSocket->RemoveHandler(this);
}
