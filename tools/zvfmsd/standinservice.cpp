#include "standinservice.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "connectionobserver.h"
#include "console.h"
#include "faults.h"
#include "featurenodes.h"
#include "zvfmsapi/commands/handshake.h"
#include "zvfmsapi/commands/sockets/sockets.h"
#include "zvfmsapi/identinfo.h"

namespace zvfmsd {

namespace {

// The identities the service shows in the handshake: the protocol library it
// is built from (the client checks nothing of it, but the GUID is the one
// every end of the protocol carries) and the service program itself.
// {9B3D6E2A-51C4-4F87-B0D2-6A1E8C5F7D93}
constexpr TGUID kServiceAppGUID = {0x9B3D6E2A, 0x51C4, 0x4F87, {0xB0, 0xD2, 0x6A, 0x1E, 0x8C, 0x5F, 0x7D, 0x93}};

TZVFMSIdentInfo MakeIdent(const char16_t (&aId)[5], const std::u16string& aName, const TGUID& aGuid) {
  TZVFMSIdentInfo ident;
  std::memset(&ident, 0, sizeof ident);
  std::memcpy(ident.Id, aId, sizeof ident.Id);
  ident.Version = kZVFLibraryVersion;
  std::memcpy(ident.Name, aName.data(), std::min<size_t>(aName.size(), 64) * sizeof(char16_t));
  ident.AppGUID = aGuid;
  return ident;
}

// The pipe instances waiting for a client at once.
constexpr uint32_t kListeningInstances = 2;

}  // namespace

TStandInService::TStandInService(TZvfmsdOptions aOptions, TModelStore& aStore)
    : fOptions(std::move(aOptions)), fStore(aStore) {}

TStandInService::~TStandInService() { Stop(); }

void TStandInService::Start() {
  TFaultInjector::Instance().Configure(fOptions.fFaults);
  TZVFMSCommandSocketHandshake::SetLibIdent(
      MakeIdent(u"FMSL", u"Zevrant Font Management Service Library", kZVFMSLibraryGUID));
  TZVFMSCommandSocketHandshake::SetAppIdent(MakeIdent(u"ZVMS", u"zvfmsd stand-in font management service", kServiceAppGUID));

  fRouter = TThreadEx::Create<TZVFMSCommandRouter>(true, 4u, 0);
  fRouter->fOnCanAcceptSocket = [this](TZVFMSCommandSocket* aSocket, uint32_t& aCode, std::u16string& aMessage,
                                       TZVFMSErrorCode& aErrCode, bool& aCanAccept) {
    OnCanAcceptSocket(aSocket, aCode, aMessage, aErrCode, aCanAccept);
  };
  if (fOptions.fRefuseHandshake != 0) {
    const uint8_t code = fOptions.fRefuseHandshake;
    fRouter->fHandshakePolicy = [code](const TZVFMSClientAppIdentInfo&) { return code; };
  }
  fNodes = CreateFeatureNodes(fRouter.get(), fOptions, fStore);

  TNamedPipeServerOptions pipeOptions;
  pipeOptions.fListening = kListeningInstances;
  fPipeServer = std::make_unique<TNamedPipeServer>(
      fOptions.fPipeName, [this](std::unique_ptr<TNamedPipeSocket> aPipe) { OnAccept(std::move(aPipe)); },
      pipeOptions);
}

void TStandInService::Stop() {
  // No new connections first; then the nodes, which unregister from the
  // router; then the router, which ends every connection. A slow answer
  // stops waiting first: the router waits for its workers.
  TFaultInjector::Instance().Stopping();
  fPipeServer.reset();
  fNodes.clear();
  fRouter.reset();
}

void TStandInService::OnAccept(std::unique_ptr<TNamedPipeSocket> aPipe) {
  const uint32_t id = fNextConnectionId.fetch_add(1, std::memory_order_relaxed);
  auto socket = std::make_unique<TZVFMSCommandSocket>(id, std::move(aPipe));
  Say("connection %u: opened by process %u", id, socket->PeerProcessId());
  // First handler, ahead of the handshake: it sees everything.
  socket->AddHandler((new TConnectionObserver(fRouter.get(), id, fOptions.fBadIdenMagic))->AsHandler());
  fRouter->AddSocket(socket.release());
}

void TStandInService::OnCanAcceptSocket(TZVFMSCommandSocket* aSocket, uint32_t& aCode, std::u16string& aMessage,
                                        TZVFMSErrorCode& aErrCode, bool& aCanAccept) {
  const uint32_t number = fHandshaken.fetch_add(1, std::memory_order_relaxed) + 1;
  if (fOptions.fDropAfterHandshake) {
    // Not admitted and no status either: the pipe closes once the handshake's
    // last answer is written, which leaves the router nothing to send.
    Say("connection %u: dropping it after the handshake (no status)", aSocket->SocketID());
    aSocket->DisconnectAfterQueueIsEmpty();
    aCanAccept = false;
    return;
  }
  const bool scripted = fOptions.fStatusCount == 0 || number <= fOptions.fStatusCount;
  const TZVFMSStatusCode status = scripted ? fOptions.fStatus : TZVFMSStatusCode::scReady;
  aCode = static_cast<uint32_t>(status);
  aMessage = scripted ? fOptions.fMessage : u"Ready";
  aErrCode = scripted ? fOptions.fErrorCode : TZVFMSErrorCode::ecUnknown;
  // Any status but ready refuses the connection: it is sent, then the pipe closes.
  aCanAccept = status == TZVFMSStatusCode::scReady;
}

}  // namespace zvfmsd
