/*
 * Runs the connection handshake as a state machine on fStatus, registered as a handler on one
 * socket for the object's whole life. The client calls Start, which sends its identity in INIT.
 * The server validates it in OnInit and answers with its own identity (IDEN) and a challenge
 * (CHAL). The client then replies with HAND, echoing the server's library session GUID; the server
 * checks it, sends HSOK, and both sides call Finish, which sets the socket's client type and calls
 * fOnFinished. Any unexpected or invalid packet sends HSFL and disconnects once the queue drains,
 * while a received HSFL records its code and message and also finishes.
 */
#include "zvfmsapi/commands/handshake.h"

#include <cstring>

#include "platform/platform.h"
#include "zvfmsapi/commands/sockets/sockets.h"

namespace {

// The process's identity packet: written by SetLibIdent/SetAppIdent before any
// handshake exists, read afterwards.
TZVFMSClientAppIdentInfo& ProcessIdent() {
  // Built once, on first use, with everything zeroed except magic and version, so LibIdent.Valid
  // stays 0 until SetLibIdent runs.
  static TZVFMSClientAppIdentInfo sIdent = [] {
    TZVFMSClientAppIdentInfo ident;
    std::memset(&ident, 0, sizeof ident);
    ident.Magic = kZVFMSIdentMagic;
    ident.Version = kZVFMSProtocolVersion;
    return ident;
  }();
  return sIdent;
}

// The caller's Valid and SessGUID are overwritten: each Set call marks the copy valid and draws a
// fresh session GUID, so calling it twice changes the GUID.
TZVFMSIdentInfo Stamped(const TZVFMSIdentInfo& aIdent) {
  TZVFMSIdentInfo ident = aIdent;
  ident.Valid = 1;
  ident.SessGUID = NewSessionGuid();
  return ident;
}

std::string VersionText(const TVersionRec& aVersion) {
  return SafeFormat("%u.%u.%u.%u", aVersion.Major, aVersion.Minor, aVersion.Release, aVersion.Build);
}

}  // namespace

void TZVFMSCommandSocketHandshake::SetLibIdent(const TZVFMSIdentInfo& aIdent) { ProcessIdent().LibIdent = Stamped(aIdent); }
void TZVFMSCommandSocketHandshake::SetAppIdent(const TZVFMSIdentInfo& aIdent) { ProcessIdent().AppIdent = Stamped(aIdent); }
const TZVFMSClientAppIdentInfo& TZVFMSCommandSocketHandshake::IdentPacket() { return ProcessIdent(); }
bool TZVFMSCommandSocketHandshake::LibIdentSet() { return ProcessIdent().LibIdent.Valid == 1; }

TZVFMSCommandSocketHandshake::TZVFMSCommandSocketHandshake(TZVFMSCommandSocket* aSocket,
                                                           const TZVFMSClientAppIdentInfo* aOwnIdent)
    : fSocket(aSocket), fOwnIdent(aOwnIdent != nullptr ? *aOwnIdent : ProcessIdent()) {
  // Fails when no library identity was set, either in aOwnIdent or process-wide.
  Assert(fOwnIdent.LibIdent.Valid == 1,
         std::string("You need to set the IdentInfo on the TZVFMSCommandSocketHandshake before creating instances!"));
  // Its write completions only end their dispatch: nothing to tell it.
  fSocket->AddHandler(this, TZVFMSCommandSocket::TWriteCompletions::wcIgnored);
  LogInfo("# Added handshake to socket %d", fSocket->SocketID());
}

TZVFMSCommandSocketHandshake::~TZVFMSCommandSocketHandshake() {
  try {
    // RemoveHandler may throw when the socket no longer lists this handler; a destructor must not
    // let that escape.
    fSocket->RemoveHandler(this);
  } catch (...) {
    // Already gone from the list: nothing to undo.
  }
}

void TZVFMSCommandSocketHandshake::CheckSocket(TZVFMSCommandSocket* aSocket) const {
  Assert(aSocket == fSocket, "TZVFMSCommandSocketHandshake was given the wrong socket!");
}

void TZVFMSCommandSocketHandshake::Send(uint32_t aCode, const void* aPayload, uint32_t aSize) {
  // The reference from CreateCopyBuffer is dropped on both the normal and the throwing path, so
  // this method never keeps the command.
  TZVFMSCommand* command = TZVFMSCommand::CreateCopyBuffer(aPayload, aSize);
  try {
    fSocket->SendCommandEx(aCode, command);
  } catch (...) {
    command->_Release();
    throw;
  }
  command->_Release();
}

void TZVFMSCommandSocketHandshake::Start() {
  LogInfo("Starting handshake");
  if (fStatus != TZVFMSHandshakeStatus::hssUninitialized) {
    RaiseError(std::string("StartHandshake: Handshake already started or finished"));
  }
  // Start is the client's entry point. It moves straight to hssCLIIdentified, the state OnIden
  // expects, and a second call raises instead.
  fStatus = TZVFMSHandshakeStatus::hssCLIIdentified;
  Send(kCmdInit, &fOwnIdent, sizeof fOwnIdent);
}

bool TZVFMSCommandSocketHandshake::ISocketReadComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand,
                                                       bool& aHandled) {
  CheckSocket(aSocket);
  aHandled = true;
  // The extra reference keeps aCommand alive until the switch ends, whatever the handlers do to
  // other holders.
  TManagedRef<TZVFMSCommand> hold = TManagedRef<TZVFMSCommand>::Share(aCommand);
  switch (aCommand->CommandSig()) {
    case kCmdInit: OnInit(aCommand); break;
    case kCmdHand: OnHand(aCommand); break;
    case kCmdIden: OnIden(aCommand); break;
    case kCmdChal: OnChal(aCommand); break;
    case kCmdHsok: OnHsok(); break;
    case kCmdHsfl: OnFail(aCommand); break;
    // Every packet reaching this handler is treated as handshake traffic and marked handled; an
    // unrecognised signature fails with hsfcUnknownCommand.
    default: FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcUnknownCommand); break;
  }
  return true;
}

bool TZVFMSCommandSocketHandshake::ISocketWriteComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand*, bool& aHandled) {
  CheckSocket(aSocket);
  // Write completions are claimed but need no action, matching wcIgnored at registration.
  aHandled = true;
  return true;
}

void TZVFMSCommandSocketHandshake::ISocketDestroying(TZVFMSCommandSocket* aSocket) {
  CheckSocket(aSocket);
  fSocket->HandshakeBugFix(this);
}

void TZVFMSCommandSocketHandshake::ISocketDisconnected(TZVFMSCommandSocket* aSocket) {
  CheckSocket(aSocket);
  LogInfo("# Removed handshake from socket %d", fSocket->SocketID());
  // fOnAbort is optional; without it a disconnect during the handshake is only logged.
  if (fOnAbort) fOnAbort(this);
}

bool TZVFMSCommandSocketHandshake::CheckIdentPacket() {
  if (fClientIdent.Magic != kZVFMSIdentMagic) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcFailInvalidMagic);
    return false;
  }
  // Only exactly kZVFMSProtocolVersion passes: were it 5, then 6 and above would fail as too high
  // and 4 and below as too low.
  const uint32_t version = fClientIdent.Version;
  if (version >= kZVFMSProtocolVersion + 1) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcFailVersionHigh);
    return false;
  }
  if (version <= kZVFMSProtocolVersion - 1) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcFailVersionLow);
    return false;
  }
  return true;
}

void TZVFMSCommandSocketHandshake::OnInit(TZVFMSCommand* aCommand) {
  LogInfo("> HANDSHAKE-Server: INITIALIZE");
  // INIT is accepted only by a handshake that has neither started nor received one, which keeps a
  // client-side object from acting as a server.
  if (fStatus != TZVFMSHandshakeStatus::hssUninitialized) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcProtocolError, "Not expecting client identification");
    return;
  }
  // A payload of any other size fails before anything is copied.
  if (aCommand->DataSize() != kZVFMSClientAppIdentInfoSize) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcFailInvalidSize);
    return;
  }
  std::memcpy(&fClientIdent, aCommand->Data(), sizeof fClientIdent);
  if (!CheckIdentPacket()) return;
  LogInfo("    -   LIB ID       : %.4s", platform::Utf16ToUtf8(std::u16string(fClientIdent.LibIdent.Id, 4)));
  LogInfo("    -   APP ID       : %.4s", platform::Utf16ToUtf8(std::u16string(fClientIdent.AppIdent.Id, 4)));
  // The font manager application must speak exactly our major version.
  if (IdentId(fClientIdent.AppIdent) == MakeAppId(u"KMCL")) {
    // Only major 11 passes: 12 fails as too high and 10 as too low.
    const uint16_t major = fClientIdent.AppIdent.Version.Major;
    if (major > 11) {
      FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcFailVersionHigh);
      return;
    }
    if (major < 11) {
      FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcFailVersionLow);
      return;
    }
  }
  // Whatever its application identity, the client's library GUID must equal kZVFMSLibraryGUID.
  const TGUID libGuid = fClientIdent.LibIdent.AppGUID;
  if (!(libGuid == kZVFMSLibraryGUID)) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcFailInvalidApp);
    return;
  }
  if (fServerPolicy) {
    // The optional policy returns 0 to accept. Any other byte is cast to TZVFMSHandshakeFailCode
    // and sent back as the fail code.
    const uint8_t refusal = fServerPolicy(fClientIdent);
    if (refusal != 0) {
      FailHandshakeAndDisconnect(static_cast<TZVFMSHandshakeFailCode>(refusal), "Refused by the service");
      return;
    }
  }
  LogInfo("< HANDSHAKE-Server: IDENTIFY");
  // IDEN goes out before CHAL, and the state passes through hssSVRIdentified to hssSVRChallenged,
  // the only state in which OnHand accepts HAND.
  Send(kCmdIden, &fOwnIdent, sizeof fOwnIdent);
  fStatus = TZVFMSHandshakeStatus::hssSVRIdentified;
  LogInfo("< HANDSHAKE-Server: CHALLENGE");
  // The challenge combines the tick count with the server's library session GUID and the client's
  // library and application session GUIDs.
  const auto challenge = BuildChallenge({platform::TickCount(), fOwnIdent.LibIdent.SessGUID,
                                         fClientIdent.LibIdent.SessGUID, fClientIdent.AppIdent.SessGUID});
  Send(kCmdChal, challenge.data(), kChallengeSize);
  fStatus = TZVFMSHandshakeStatus::hssSVRChallenged;
}

void TZVFMSCommandSocketHandshake::OnHand(TZVFMSCommand* aCommand) {
  LogInfo("> HANDSHAKE-Service: HANDSHAKE");
  if (fStatus != TZVFMSHandshakeStatus::hssSVRChallenged) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcProtocolError, "Not expecting client handshake");
    return;
  }
  if (aCommand->DataSize() != kHandSize) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcFailInvalidSize);
    return;
  }
  // Copying into a fixed-size local after the size check gives ReadHandGuid exactly kHandSize
  // bytes to read.
  uint8_t payload[kHandSize];
  std::memcpy(payload, aCommand->Data(), kHandSize);
  const TGUID ours = fOwnIdent.LibIdent.SessGUID;
  // Must be the server's own library session GUID: it was sent in IDEN, and the client echoes it
  // from OnChal.
  if (!(ReadHandGuid(payload) == ours)) {
    // No FAIL packet for an impostor: the exception ends the socket's thread.
    RaiseError(std::string("YOU SUCK!.. Trying to trick me?!"));
  }
  LogInfo("Client successfully connected");
  LogInfo("< HANDSHAKE-Service: HANDSHAKE OK !");
  Send(kCmdHsok, nullptr, 0);
  fStatus = TZVFMSHandshakeStatus::hssCompleted;
  Finish();
}

void TZVFMSCommandSocketHandshake::OnIden(TZVFMSCommand* aCommand) {
  LogInfo("> HANDSHAKE-Client: IDENTIFY");
  if (fStatus != TZVFMSHandshakeStatus::hssCLIIdentified) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcProtocolError, "Not expecting Server identification");
    return;
  }
  // The state moves on before the size check; a bad size fails the connection anyway.
  fStatus = TZVFMSHandshakeStatus::hssCLIWaitForChallenge;
  if (aCommand->DataSize() != kZVFMSClientAppIdentInfoSize) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcFailInvalidSize);
    return;
  }
  // On the client side fClientIdent receives the server's identity, whose library session GUID
  // OnChal later echoes in HAND.
  std::memcpy(&fClientIdent, aCommand->Data(), sizeof fClientIdent);
  if (!CheckIdentPacket()) return;
  const TVersionRec version = fClientIdent.LibIdent.Version;
  LogInfo("   -   LIB ID       : %.4s", platform::Utf16ToUtf8(std::u16string(fClientIdent.LibIdent.Id, 4)));
  LogInfo("   -   LIB Version  : %s", VersionText(version));
}

void TZVFMSCommandSocketHandshake::OnChal(TZVFMSCommand* aCommand) {
  LogInfo("> HANDSHAKE-Client: CHALLENGE");
  if (fStatus != TZVFMSHandshakeStatus::hssCLIWaitForChallenge) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcProtocolError, "Not expecting Server challenge");
    return;
  }
  if (aCommand->DataSize() != kChallengeSize) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcFailInvalidSize);
    return;
  }
  uint8_t payload[kChallengeSize];
  std::memcpy(payload, aCommand->Data(), kChallengeSize);
  const TChallengeFields fields = ReadChallenge(payload);  // CRC and GUIDs are not verified
  LogInfo("    -   Timestamp    : %u", fields.Timestamp);
  LogInfo("    -   GuidServer  : %s", GuidToString(fields.GuidServer));
  LogInfo("< HANDSHAKE-Client: HANDSHAKE");
  // Echoes the server's library session GUID, which is what OnHand on the server compares against
  // its own.
  const auto hand = BuildHand(platform::TickCount(), fClientIdent.LibIdent.SessGUID);
  Send(kCmdHand, hand.data(), kHandSize);
  // OnHsok accepts HSOK only in this state.
  fStatus = TZVFMSHandshakeStatus::hssCLIHandshaked;
}

void TZVFMSCommandSocketHandshake::OnHsok() {
  LogInfo("> HANDSHAKE-Client: HANDSHAKE OK !");
  if (fStatus != TZVFMSHandshakeStatus::hssCLIHandshaked) {
    FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode::hsfcProtocolError, "Not expecting service handshake OK");
    return;
  }
  fStatus = TZVFMSHandshakeStatus::hssCompleted;
  Finish();
}

void TZVFMSCommandSocketHandshake::OnFail(TZVFMSCommand* aCommand) {
  // A FAIL packet is accepted in any state, with no check on fStatus.
  if (aCommand->DataSize() != kFailSize) {
    // A malformed failure packet: end the connection at once.
    fSocket->Terminate();
    return;
  }
  LogInfo("GOT THE WORD THAT THE HANDSHAKE FAILED :( !");
  uint8_t payload[kFailSize];
  std::memcpy(payload, aCommand->Data(), kFailSize);
  // The first payload byte is the fail code; ReadFailMessage reads the text from the same bytes.
  fFailCode = payload[0];
  fFailMessage = ReadFailMessage(payload);
  LogInfo("   REASON: %s", fFailMessage);
  // fOnFinished is called for a refused handshake as well as a completed one. fFailCode and
  // fFailMessage are set only on this path.
  Finish();
}

// Sends HSFL, then asks the socket to disconnect once its send queue is empty, so the FAIL packet
// goes out before the connection ends; fStatus is left unchanged.
void TZVFMSCommandSocketHandshake::FailHandshakeAndDisconnect(TZVFMSHandshakeFailCode aCode, const std::string& aMessage) {
  LogInfo("FailHandshakeAndDisconnect: \"%s\"", aMessage);
  const uint8_t code = static_cast<uint8_t>(aCode);
  const auto fail = BuildFail(code, platform::Utf8ToUtf16(aMessage));
  LogInfo("I've got a connected socket that failed the handshake because: \"%s\" Sending FAIL",
          FailCodeSenderText(code));
  Send(kCmdHsfl, fail.data(), kFailSize);
  fSocket->DisconnectAfterQueueIsEmpty();
}

void TZVFMSCommandSocketHandshake::Finish() {
  // On the client side fClientIdent holds the server's identity, so the type set there derives
  // from the server's application id.
  fSocket->SetClientType(ClientTypeFromId(IdentId(fClientIdent.AppIdent)));
  if (fOnFinished) fOnFinished(this);
}
