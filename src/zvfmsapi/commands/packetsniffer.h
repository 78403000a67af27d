// A diagnostic socket handler that traces every packet and claims none: placed
// first in a socket's handler list it passes every command on.
#pragma once

#include "zvfmsapi/commands/sockets/handler.h"

class TZVFMSCommandSniffer : public TZVFMSSocketEventHandler {
  ZVF_OBJECT("TZVFMSCommandSniffer", Exception)
  ZVF_LOG_TAG("Sockets.Sniffer")
 public:
  bool ISocketReadComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) override;
  bool ISocketWriteComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) override;
  void ISocketDestroying(TZVFMSCommandSocket* aSocket) override;
  void ISocketDisconnected(TZVFMSCommandSocket* aSocket) override;
  void ISocketPrimaryHandler(TZVFMSCommandSocket* aSocket) override;
  void ISocketTimeOut(TZVFMSCommandSocket* aSocket, bool& aHandled, bool& aSecond) override;
};
