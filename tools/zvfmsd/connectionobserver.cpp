/*
 * Watches one connection's traffic on its socket thread and prints what happened: the INIT
 * identity, whether the handshake completed or was refused, each status sent, and the end of the
 * connection. Every command read with a destination node is first reported to the fault injector.
 * With the bad-identity option, INIT is answered here with a wrong magic and marked handled, so
 * the handshake never sees it. Sending a ready status starts the cut-answer fault when it is
 * configured. A disconnect flags the router so that the dead socket is cleaned up.
 */
#include "connectionobserver.h"

#include <cstring>
#include <string>

#include "console.h"
#include "faults.h"
#include "options.h"
#include "platform/platform.h"
#include "zvfmsapi/commands/handshake.h"
#include "zvfmsapi/commands/sockets/sockets.h"
#include "zvfmsapi/identinfo.h"
#include "zvfmsapi/statuspacket.h"

namespace zvfmsd {

namespace {

// Where the cut-answer fault sends its messages: no node of the client's.
constexpr uint32_t kCutNode = MakeSignature("CUT!");
// 8u << 20 is 8,388,608 bytes, the 8 MiB message.
constexpr uint32_t kCutBigSize = 8u << 20;

// What --bad-iden-magic sends instead of "MAGI".
constexpr uint32_t kBadMagic = MakeSignature("BADM");

// "KMCL 11.0.0.1 "zvfontctl"" from an identity record as received.
std::string IdentText(const TZVFMSIdentInfo& aIdent) {
  char16_t id[4];
  // The Id field has no terminator, so its four characters are copied and converted with an
  // explicit length of 4.
  std::memcpy(id, aIdent.Id, sizeof id);
  char16_t name[65];
  std::memcpy(name, aIdent.Name, sizeof name);
  // Forcing the last element to zero makes the u16string constructor stop inside the array, even
  // if the peer sent no terminator.
  name[64] = 0;  // the peer's terminator is not trusted
  const TVersionRec version = aIdent.Version;
  return SafeFormat("%s %u.%u.%u.%u \"%s\"", platform::Utf16ToUtf8(std::u16string(id, 4)), version.Major,
                    version.Minor, version.Release, version.Build, std::u16string(name));
}

}  // namespace

TConnectionObserver::TConnectionObserver(TZVFMSCommandRouter* aRouter, uint32_t aConnectionId, bool aBadIdenMagic)
    : fRouter(aRouter), fConnectionId(aConnectionId), fBadIdenMagic(aBadIdenMagic) {
  // Marks the object reference counted, so it lives as long as the socket's handler list holds it.
  fRefCounted = true;
}

bool TConnectionObserver::ISocketReadComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) {
  const uint32_t code = aCommand->CommandSig();
  // Only commands with a nonzero destination node count as requests. This runs before INIT or HSFL
  // is looked at, so a cut-request stall blocks this thread first.
  if (aCommand->DestNID() != 0) TFaultInjector::Instance().RequestArrived();
  if (code == kCmdInit) {
    // The identity is decoded only when the payload is exactly one record long; any other size is
    // just reported.
    if (aCommand->DataSize() == kZVFMSClientAppIdentInfoSize) {
      TZVFMSClientAppIdentInfo ident;
      std::memcpy(&ident, aCommand->Data(), sizeof ident);
      Say("connection %u: INIT from %s", fConnectionId, IdentText(ident.AppIdent));
    } else {
      Say("connection %u: INIT of %u bytes", fConnectionId, aCommand->DataSize());
    }
    if (fBadIdenMagic) {
      AnswerWithBadIdentity(aSocket);
      // Marking INIT handled keeps the handshake from answering it as well.
      aHandled = true;
    }
  } else if (code == kCmdHsfl) {
    // The refusal code is the payload's first byte; an empty payload reports code 0.
    const uint32_t failCode = aCommand->DataSize() > 0 ? aCommand->Data()[0] : 0;
    Say("connection %u: the client refused the handshake (HSFL code %u: %s)", fConnectionId, failCode,
        FailCodeSenderText(static_cast<uint8_t>(failCode)));
  }
  return true;
}

bool TConnectionObserver::ISocketWriteComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool&) {
  const uint32_t code = aCommand->CommandSig();
  if (code == kCmdHsok) {
    Say("connection %u: handshake completed", fConnectionId);
  } else if (code == kCmdHsfl) {
    const uint32_t failCode = aCommand->DataSize() > 0 ? aCommand->Data()[0] : 0;
    Say("connection %u: handshake refused, HSFL sent (code %u: %s)", fConnectionId, failCode,
        FailCodeSenderText(static_cast<uint8_t>(failCode)));
  } else if (code == kCmdStat) {
    const TZVFMSStatusInfo status = ReadStatusPayload(aCommand->Data(), aCommand->DataSize());
    Say("connection %u: status sent: %s \"%s\"", fConnectionId,
        StatusName(static_cast<TZVFMSStatusCode>(status.fStatus)), status.fMessage);
    // Only the ready status starts the cut messages; other statuses are only printed.
    if (status.fStatus == static_cast<uint32_t>(TZVFMSStatusCode::scReady) && TFaultInjector::Instance().CutsAnswers()) {
      SendCutMessages(aSocket);
    }
  }
  return true;
}

void TConnectionObserver::ISocketDisconnected(TZVFMSCommandSocket*) {
  Say("connection %u: ended", fConnectionId);
  fRouter->FlagDeadSocket();
}

void TConnectionObserver::AnswerWithBadIdentity(TZVFMSCommandSocket* aSocket) {
  // Starts from the handshake's own identity packet, so the magic is the only field that differs.
  TZVFMSClientAppIdentInfo ident = TZVFMSCommandSocketHandshake::IdentPacket();
  ident.Magic = kBadMagic;
  Say("connection %u: answering INIT with a wrong magic (as asked by --bad-iden-magic)", fConnectionId);
  TManagedRef<TZVFMSCommand> iden =
      TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::CreateCopyBuffer(&ident, sizeof ident));
  aSocket->SendCommandEx(kCmdIden, iden.get());
}

}  // namespace zvfmsd

namespace zvfmsd {

void TConnectionObserver::SendCutMessages(TZVFMSCommandSocket* aSocket) {
  Say("connection %u: sending a small and an 8 MiB message, then ending (as asked by --fault cut-answer)", fConnectionId);
  // The 16-byte message goes first, and the 8 MiB one right behind it; the big one is the message
  // that gets cut.
  for (const uint32_t size : {16u, kCutBigSize}) {
    TManagedRef<TZVFMSCommand> message = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(size));
    // Zero-filled, and addressed to kCutNode, which is no node of the client's.
    std::memset(message->Data(), 0, size);
    message->SetDestNID(kCutNode);
    aSocket->SendCommandEx(kCutNode, message.get());
  }
  // EndSoon acts only on its first call, so several connections reaching this point end the
  // process once.
  TFaultInjector::Instance().EndSoon();
}

}  // namespace zvfmsd
