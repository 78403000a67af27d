// TZVFMSCommandSocketHandshake: the exchange by which the two ends of a new
// connection identify themselves, in either role. A socket event handler
// attached to the connection until the exchange ends; all processing runs on
// the socket's thread inside ISocketReadComplete.
//
// Client: Start sends INIT; IDEN, CHAL (answered with HAND), HSOK complete it.
// Server: INIT is answered with IDEN and CHAL; a HAND carrying our session
// GUID is answered with HSOK. A failure sends HSFL and ends the connection
// after the queue drains; a received HSFL records the peer's reason.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zvfmsapi/commands/handshakepayloads.h"
#include "zvfmsapi/commands/sockets/handler.h"
#include "zvfmsapi/identinfo.h"

enum class TZVFMSHandshakeStatus : uint8_t {
  hssUninitialized = 0,
  hssSVRIdentified = 1,
  hssSVRChallenged = 2,
  hssCLIIdentified = 3,
  hssCLIWaitForChallenge = 4,
  hssCLIHandshaked = 5,
  hssCompleted = 6,
};

class TZVFMSCommandSocketHandshake;
using TZVFMSHandshakeEvent = std::function<void(TZVFMSCommandSocketHandshake* aHandshake)>;

ZVF_DECLARE_EXCEPTION(EZVFMSHandshakeException, Exception);

class TZVFMSCommandSocketHandshake : public TZVFMSSocketEventHandler {
  ZVF_OBJECT("TZVFMSCommandSocketHandshake", EZVFMSHandshakeException)
  ZVF_LOG_TAG("Sockets.Handshake")
 public:
  // The process's identity packet: set both before the first handshake.
  static void SetLibIdent(const TZVFMSIdentInfo& aIdent);
  static void SetAppIdent(const TZVFMSIdentInfo& aIdent);
  static const TZVFMSClientAppIdentInfo& IdentPacket();
  static bool LibIdentSet();

  // Attaches itself to aSocket. aOwnIdent replaces the process's identity
  // packet for this handshake (a program serving and connecting at once, or a
  // test speaking for another program); null uses the process's.
  explicit TZVFMSCommandSocketHandshake(TZVFMSCommandSocket* aSocket,
                                        const TZVFMSClientAppIdentInfo* aOwnIdent = nullptr);
  ~TZVFMSCommandSocketHandshake() override;

  // Client role: sends INIT.
  void Start();

  TZVFMSHandshakeStatus Status() const noexcept { return fStatus; }
  uint8_t FailCode() const noexcept { return fFailCode; }
  const std::string& FailMessage() const noexcept { return fFailMessage; }
  const TZVFMSClientAppIdentInfo& ClientIdent() const noexcept { return fClientIdent; }
  TZVFMSCommandSocket* Socket() const noexcept { return fSocket; }
  bool Succeeded() const noexcept { return fStatus == TZVFMSHandshakeStatus::hssCompleted; }

  // Set before the socket starts; called on the socket's thread.
  TZVFMSHandshakeEvent fOnFinished;
  TZVFMSHandshakeEvent fOnAbort;

  bool ISocketReadComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) override;
  bool ISocketWriteComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) override;
  void ISocketDestroying(TZVFMSCommandSocket* aSocket) override;
  void ISocketDisconnected(TZVFMSCommandSocket* aSocket) override;

 private:
  void CheckSocket(TZVFMSCommandSocket* aSocket) const;
  void Send(uint32_t aCode, const void* aPayload, uint32_t aSize);
  void FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode aCode, const std::string& aMessage = std::string());
  void Finish();
  // Magic and protocol version of a received identity packet; false after failing.
  bool CheckIdentPacket();

  void OnInit(TZVFMSCommand* aCommand);
  void OnHand(TZVFMSCommand* aCommand);
  void OnIden(TZVFMSCommand* aCommand);
  void OnChal(TZVFMSCommand* aCommand);
  void OnHsok();
  void OnFail(TZVFMSCommand* aCommand);

  // All fields: the socket's thread only (after construction).
  TZVFMSHandshakeStatus fStatus = TZVFMSHandshakeStatus::hssUninitialized;
  uint8_t fFailCode = 0;
  TZVFMSCommandSocket* const fSocket;
  TZVFMSClientAppIdentInfo fClientIdent{};  // the peer's packet as received
  std::string fFailMessage;
  TZVFMSClientAppIdentInfo fOwnIdent;       // what we send as INIT/IDEN
};
