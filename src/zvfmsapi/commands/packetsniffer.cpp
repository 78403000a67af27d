/*
 * Logs every packet a socket reads or writes, with its ids, signature and size, and each lifecycle
 * event of the socket. Apart from logging, it changes neither the socket nor the command, except
 * to detach itself when the socket is destroyed.
 */
#include "zvfmsapi/commands/packetsniffer.h"

#include "zvfmsapi/commands/sockets/sockets.h"

bool TZVFMSCommandSniffer::ISocketReadComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool&) {
  LogInfo("Socket[%d] - READ - [SCID: %d] [SNID: %d] [SPID: %d] [DNID: %d] [CMD: %s] [SIZE: %d]", aSocket->SocketID(),
          aCommand->SourceCID(), aCommand->SourceNID(), aCommand->SourcePID(), aCommand->DestNID(),
          SignatureText(aCommand->CommandSig()), aCommand->TotalSize());
  // aHandled is never written, and the read and write callbacks always return true.
  return true;
}

bool TZVFMSCommandSniffer::ISocketWriteComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool&) {
  LogInfo("Socket[%d] - SENT - [DCID: %d] [DNID: %d] [SNID: %d] [CMD: %s] [SIZE: %d]", aSocket->SocketID(),
          aCommand->DestCID(), aCommand->DestNID(), aCommand->SourceNID(), SignatureText(aCommand->CommandSig()),
          aCommand->TotalSize());
  return true;
}

void TZVFMSCommandSniffer::ISocketDestroying(TZVFMSCommandSocket* aSocket) {
  LogInfo("Socket[%d] - Destroying", aSocket->SocketID());
  // Takes itself out of the dying socket's handler list. On a disconnect it stays attached and
  // keeps logging until the socket is destroyed.
  aSocket->RemoveHandler(this);
}

void TZVFMSCommandSniffer::ISocketDisconnected(TZVFMSCommandSocket* aSocket) {
  LogInfo("Socket[%d] - Disconnected", aSocket->SocketID());
}

void TZVFMSCommandSniffer::ISocketPrimaryHandler(TZVFMSCommandSocket* aSocket) {
  LogInfo("Socket[%d] - Sniffer = primary handler", aSocket->SocketID());
}

void TZVFMSCommandSniffer::ISocketTimeOut(TZVFMSCommandSocket* aSocket, bool&, bool&) {
  LogInfo("Socket[%d] - Timeout!", aSocket->SocketID());
}
