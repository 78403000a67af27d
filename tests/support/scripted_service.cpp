/*
 * Sets up two command routers joined over a uniquely named pipe, with scripted nodes on the server
 * router. Each node records every command it receives and can answer it through a callback. The
 * link's constructor sets the handshake identities, makes the server router accept every socket as
 * ready, and passes each connection from the named pipe server into that router. Connect opens the
 * client side and waits until the client router reports a status.
 */
#include "support/scripted_service.h"

#include <cstdio>
#include <cstring>

#include "namedpipes/namedpipes.h"
#include "platform/platform.h"
#include "support/helper_program.h"
#include "threading/threadlist.h"
#include "zvfmsapi/commands/handshake.h"

namespace testsupport {

namespace {

TManagedRef<TZVFMSCommand> CommandWith(const RawByteString& aPayload) {
  return TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
}

}  // namespace

ScriptedServiceNode::ScriptedServiceNode(TZVFMSCommandRouter* aRouter, uint32_t aSignature, bool aOrdered,
                                         TAnswer aAnswer)
    : TZVFMSCommandNode(u"scripted service", aSignature, aOrdered, aRouter), fAnswer(std::move(aAnswer)) {}

// Addresses the command to connection aConnection and to this node's own id, then sends it with
// aCode.
void ScriptedServiceNode::Push(uint32_t aConnection, uint32_t aCode, const RawByteString& aPayload) {
  auto command = CommandWith(aPayload);
  command->SetDestCID(aConnection);
  command->SetDestNID(NodeID());
  SendEx(aCode, command.get());
}

void ScriptedServiceNode::Answer(uint32_t aCode, TZVFMSCommand* aRequest, const RawByteString& aPayload) {
  auto answer = CommandWith(aPayload);
  Reply(aCode, aRequest, answer.get());
}

// The record is made and waiters woken before the answer callback runs, so a test waiting for the
// command sees it even when the answer is slow.
void ScriptedServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  {
    std::lock_guard<std::mutex> guard(fLock);
    fReceived.push_back({aCommand->CommandSig(), aCommand->SourceCID(),
                         RawByteString(reinterpret_cast<const char*>(aCommand->Data()), aCommand->DataSize()),
                         aCommand->SourcePID()});
  }
  fChanged.notify_all();
  if (fAnswer) fAnswer(*this, aCommand);
}

// Zeroing first leaves every field not set here, and any padding, at zero; only ident.Id's size is
// copied from aId.
TZVFMSIdentInfo TestIdent(const char16_t (&aId)[5]) {
  TZVFMSIdentInfo ident;
  std::memset(&ident, 0, sizeof ident);
  std::memcpy(ident.Id, aId, sizeof ident.Id);
  ident.Version = {1, 0, 0, 0};
  ident.AppGUID = kZVFMSLibraryGUID;
  return ident;
}

ScriptedServiceLink::ScriptedServiceLink(const char* aPipePrefix)
    : fPipeName(platform::Utf8ToUtf16(UniqueName(aPipePrefix))) {
  TZVFMSCommandSocketHandshake::SetLibIdent(TestIdent(u"FMSL"));
  TZVFMSCommandSocketHandshake::SetAppIdent(TestIdent(u"TEST"));
  fServer = TThreadEx::Create<TZVFMSCommandRouter>(true, 2u, 0);
  // Every socket is accepted with status ready and the message "Ready".
  fServer->fOnCanAcceptSocket = [](TZVFMSCommandSocket*, uint32_t& aCode, std::u16string& aMessage,
                                   TZVFMSErrorCode&, bool& aCanAccept) {
    aCode = static_cast<uint32_t>(TZVFMSStatusCode::scReady);
    aMessage = u"Ready";
    aCanAccept = true;
  };
  fPipeServer = std::make_unique<TNamedPipeServer>(fPipeName, [this](std::unique_ptr<TNamedPipeSocket> aPipe) {
    fServer->AddSocket(new TZVFMSCommandSocket(7, std::move(aPipe)));
  });
  fClient = TThreadEx::Create<TZVFMSCommandRouter>(false, 2u, 0);
  // Any status report, whatever its code, marks the link ready.
  fClient->fOnRouterStatus = [this](TZVFMSStatusCode, TZVFMSErrorCode, const std::u16string&) {
    std::lock_guard<std::mutex> guard(fLock);
    fReady = true;
    fChanged.notify_all();
  };
}

// The client router goes first, then the pipe server and the server router, and the nodes are
// dropped after the router they were created on.
ScriptedServiceLink::~ScriptedServiceLink() {
  fClient.reset();
  fPipeServer.reset();
  fServer.reset();
  fServices.clear();
}

ScriptedServiceNode* ScriptedServiceLink::AddService(uint32_t aSignature, bool aOrdered,
                                                     ScriptedServiceNode::TAnswer aAnswer) {
  // A signature that already has a node returns that node, and this call's aOrdered and aAnswer
  // are not used.
  if (ScriptedServiceNode* existing = Service(aSignature)) return existing;
  fServices.push_back(
      TZVFMSCommandNode::Create<ScriptedServiceNode>(fServer.get(), aSignature, aOrdered, std::move(aAnswer)));
  return fServices.back().get();
}

ScriptedServiceNode* ScriptedServiceLink::Service(uint32_t aSignature) const {
  for (const auto& service : fServices) {
    if (service->NodeID() == aSignature) return service.get();
  }
  return nullptr;
}

// Fails at once when the pipe will not open; otherwise waits up to kWireHang for the client
// router's status.
bool ScriptedServiceLink::Connect() {
  auto pipe = std::make_unique<TNamedPipeClientSocket>();
  if (!pipe->Connect(fPipeName)) return false;
  fClient->AddSocket(new TZVFMSCommandSocket(0, std::move(pipe)));
  std::unique_lock<std::mutex> lock(fLock);
  if (fChanged.wait_for(lock, kWireHang, [this] { return fReady; })) return true;
  lock.unlock();
  // A connection that never became ready is a hang somewhere in the routers
  // or the pipe: what each library thread was blocked on says where.
  std::vector<std::u16string> lines;
  threading::TThreadList::Instance().Output(lines);
  std::fprintf(stderr, "[wire] the connection was not ready within %lld s; the library's threads:\n",
               static_cast<long long>(kWireHang.count()));
  for (const std::u16string& line : lines) {
    if (line.find(u" - Terminated ") != std::u16string::npos) continue;  // threads that ended long ago
    std::fprintf(stderr, "  %s\n", platform::Utf16ToUtf8(line).c_str());
  }
  return false;
}

bool ScriptedServiceLink::Ready() {
  std::lock_guard<std::mutex> guard(fLock);
  return fReady;
}

}  // namespace testsupport
