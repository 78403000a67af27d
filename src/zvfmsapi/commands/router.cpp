#include "zvfmsapi/commands/router.h"

#include <mutex>
#include <vector>

#include "debug/exceptionrecorder.h"
#include "zvfmsapi/commands/handshake.h"
#include "zvfmsapi/statuspacket.h"

namespace {
constexpr uint32_t kActiveTimeOut = 30000;
std::atomic<void (*)()> gRouterHeldHook{nullptr};  // test-only, see SetRouterHeldHookForTests
std::atomic<void (*)(TZVFMSCommandSocket*)> gSocketStartedHook{nullptr};  // test-only, see AddSocket
std::atomic<TZVFMSCommandRouter::TTrafficHook> gQueuedHook{nullptr};     // test-only, see SetQueuedHookForTests
std::atomic<TZVFMSCommandRouter::TTrafficHook> gDeliveredHook{nullptr};  // test-only, see SetDeliveredHookForTests
}  // namespace

// ===========================================================================
// Nodes

TZVFMSCommandNode::TZVFMSCommandNode(std::u16string aName, uint32_t aNodeID, bool aForceOrder,
                                     TZVFMSCommandRouter* aRouter, TZVFMSDelivery aDelivery)
    : fName(std::move(aName)), fNodeID(aNodeID), fForceOrder(aForceOrder), fDelivery(aDelivery), fHomeRouter(aRouter) {
  fRefCounted = true;
}

TZVFMSCommandNode::~TZVFMSCommandNode() {
  // BeforeDestruction unregistered the node; this is the path of a node that
  // was freed some other way, recorded as the fault it is.
  if (Router() != nullptr) {
    exceptionrecorder::StoreInfo("TZVFMSCommandNode.Destroy", "Node destroyed while still registered");
    LeaveRouter();
  }
}

void TZVFMSCommandNode::AfterConstruction() {
  if (fHomeRouter != nullptr) fHomeRouter->RegisterNode(this);
}

void TZVFMSCommandNode::BeforeDestruction() noexcept { LeaveRouter(); }

void TZVFMSCommandNode::SetRouterHeldHookForTests(void (*aHook)()) noexcept {
  gRouterHeldHook.store(aHook, std::memory_order_release);
}

template <class Use>
void TZVFMSCommandNode::WithRouter(Use&& aUse) {
  if (!fLink) return;  // never registered
  std::shared_lock<std::shared_mutex> hold(fLink->lock);
  TZVFMSCommandRouter* router = fLink->router;
  if (router == nullptr || Router() == nullptr) return;  // router going, or the node left it
  if (void (*hook)() = gRouterHeldHook.load(std::memory_order_acquire)) hook();
  aUse(router);
}

void TZVFMSCommandNode::LeaveRouter() noexcept {
  try {
    WithRouter([this](TZVFMSCommandRouter* aRouter) { aRouter->UnRegisterNode(this); });
  } catch (const std::exception& e) {
    exceptionrecorder::HandleCaughtException(e, "TZVFMSCommandNode.Destroy");
  }
}

void TZVFMSCommandNode::StampSource(TZVFMSCommand* aCommand) {
  aCommand->SetSourcePID(static_cast<uint32_t>(fPacketId.fetch_add(1, std::memory_order_relaxed) + 1));
  aCommand->SetSourceNID(fNodeID);
}

uint32_t TZVFMSCommandNode::Send(TZVFMSCommand* aCommand) {
  if (!fLink) {
    // A node that never joined a router (built on its own, as tests do) has
    // nowhere to send: it numbers the command and keeps it.
    StampSource(aCommand);
    return aCommand->SourcePID();
  }
  // The id is stamped by the router just before the command is queued on a
  // connection: a command that goes nowhere (no connection yet, or no more)
  // takes no id, leaves no gap in the ids the service's ordered delivery
  // waits for, and is reported as 0, which is never a packet id.
  bool sent = false;
  WithRouter([&](TZVFMSCommandRouter* aRouter) { sent = aRouter->RouteCommand(aCommand, this); });
  return sent ? aCommand->SourcePID() : 0;
}

uint32_t TZVFMSCommandNode::SendEx(uint32_t aCommandSig, TZVFMSCommand* aCommand) {
  aCommand->SetCommandSig(aCommandSig);
  return Send(aCommand);
}

uint32_t TZVFMSCommandNode::Reply(uint32_t aCommandSig, TZVFMSCommand* aSource, TZVFMSCommand* aReply) {
  aReply->SetCommandSig(aCommandSig);
  const uint32_t packetId = static_cast<uint32_t>(fPacketId.fetch_add(1, std::memory_order_relaxed) + 1);
  aReply->SetSourcePID(packetId);
  aReply->SetDestPID(aSource->SourcePID());
  aReply->SetDestCID(aSource->SourceCID());
  aReply->SetDestNID(aSource->SourceNID());
  aReply->SetSourceNID(fNodeID);
  WithRouter([aReply](TZVFMSCommandRouter* aRouter) { aRouter->RouteCommand(aReply); });
  return packetId;
}

void TZVFMSCommandNode::UnknownCommand(TZVFMSCommand* aCommand) {
  LogInfo("## Node \"%s\" received an unknown command \"%s\"", fName, SignatureText(aCommand->CommandSig()));
}

void TZVFMSCommandNode::DeliverCommand(TZVFMSCommand* aCommand) {
  if (!fForceOrder) {
    HandleCommand(aCommand);
    return;
  }
  Drain(*Arrive(aCommand));
}

std::shared_ptr<TZVFMSNodeClient> TZVFMSCommandNode::Arrive(TZVFMSCommand* aCommand) {
  std::lock_guard<TCriticalSection> listGuard(fClients);
  std::shared_ptr<TZVFMSNodeClient> client = fClients.FindOrRegisterClient(aCommand->SourceCID());
  std::lock_guard<TCriticalSection> clientGuard(*client);
  client->QueuePacket(aCommand);
  return client;
}

void TZVFMSCommandNode::Drain(TZVFMSNodeClient& aClient) {
  {
    std::lock_guard<TCriticalSection> clientGuard(aClient);
    if (aClient.IsBusy()) return;  // the draining thread takes what was queued
    aClient.SetBusy(true);
  }
  // Handles each command with no queue lock held. Commands queued meanwhile
  // are taken here; one queued after the last look (busy cleared under the
  // lock) has its own route job still to come.
  for (;;) {
    TZVFMSCommand* next = nullptr;
    {
      std::lock_guard<TCriticalSection> clientGuard(aClient);
      next = aClient.GetNextCommand();
      if (next == nullptr) {
        aClient.SetBusy(false);
        return;
      }
    }
    TManagedRef<TZVFMSCommand> hold = TManagedRef<TZVFMSCommand>::Adopt(next);
    try {
      HandleCommand(next);
    } catch (const std::exception& e) {
      LogError("Failed to deliver packet to node! Node: %d, Tag: %s, Exception: %s", next->DestNID(),
               SignatureText(next->CommandSig()), std::string(e.what()));
      exceptionrecorder::HandleCaughtException(e, "TZVFMSCommandRoute.Execute");
    } catch (...) {
      // Not ours to swallow: the queue is left to the next route job.
      std::lock_guard<TCriticalSection> clientGuard(aClient);
      aClient.SetBusy(false);
      throw;
    }
  }
}

void TZVFMSCommandNode::SocketChanged(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType) {
  // The service takes a connection's commands from each node in packet-id
  // order from 1. A client's node speaks over one connection at a time, so a
  // new one (connecting again after the service went) numbers from 1 again;
  // ids taken while no connection was active were never sent and leave no gap.
  if (aEventType == TZVFMSSocketEventType::setAdd && fHomeRouter != nullptr && !fHomeRouter->IsServerRouter()) {
    fPacketId.store(0, std::memory_order_relaxed);
  }
  // The queue exists before the connection's thread reads the next command:
  // setAdd is told on that thread.
  if (fForceOrder && aEventType == TZVFMSSocketEventType::setAdd) fClients.RegisterClient(aSocket->SocketID());
  HandleSocketEvent(aSocket, aEventType);
}

void TZVFMSCommandNode::SocketLeft(uint32_t aClientId) { fClients.UnRegisterClient(aClientId); }

TZVFMSCommandNode* TZVFMSCommandNodeList::NodeBySig(uint32_t aSig) {
  std::lock_guard<TThreadList<TZVFMSCommandNode*>> guard(*this);
  for (int32_t i = 0; i < Count(); ++i) {
    if (GetItem(i)->NodeID() == aSig) return GetItem(i);
  }
  return nullptr;
}

// ===========================================================================
// Jobs and the dead-socket cleaner

TZVFMSCommandRoute::TZVFMSCommandRoute(TZVFMSCommand* aCommand, TRef<TZVFMSCommandNode> aNode,
                                       std::shared_ptr<TZVFMSNodeClient> aQueue)
    : fCommand(TManagedRef<TZVFMSCommand>::Share(aCommand)), fNode(std::move(aNode)), fQueue(std::move(aQueue)) {}

void TZVFMSCommandRoute::Execute(uint32_t) { Deliver(*fNode, fCommand.get(), fQueue.get()); }

void TZVFMSCommandRoute::Deliver(TZVFMSCommandNode& aNode, TZVFMSCommand* aCommand, TZVFMSNodeClient* aQueue) {
  try {
    if (aQueue != nullptr) {
      aNode.Drain(*aQueue);
    } else {
      aNode.DeliverCommand(aCommand);
    }
  } catch (const std::exception& e) {
    LogError("Failed to deliver packet to node! Node: %d, Tag: %s, Exception: %s", aCommand->DestNID(),
             SignatureText(aCommand->CommandSig()), std::string(e.what()));
    exceptionrecorder::HandleCaughtException(e, "TZVFMSCommandRoute.Execute");
  }
  if (TZVFMSCommandRouter::TTrafficHook hook = gDeliveredHook.load(std::memory_order_acquire)) hook(aNode.Router());
}

void TDeadSocketCleaner::ISocketDestroying(TZVFMSCommandSocket* aSocket) {
  LogInfo("TDeadSocketCleaner.ISocketDestroying");
  aSocket->RemoveHandler(this);
}

void TDeadSocketCleaner::ISocketDisconnected(TZVFMSCommandSocket* aSocket) {
  LogInfo("TDeadSocketCleaner.ISocketDisconnected");
  aSocket->RemoveHandler(this);
  fRouter->FlagDeadSocket();
}

// ===========================================================================
// Router

TZVFMSCommandRouter::TZVFMSCommandRouter(bool aServerRouter, uint32_t aPoolSize, int32_t aPriority)
    : TThreadPool(aPoolSize, aPriority, kClassName),
      fLink(std::make_shared<TZVFMSRouterLink>(this)),
      fCommandSniffer(new TZVFMSCommandSniffer()),
      fIsServerRouter(aServerRouter),
      fDeadSocketCleaner(new TDeadSocketCleaner(this)) {
  SetAutoStart(true);
}

TZVFMSCommandRouter::~TZVFMSCommandRouter() {
  LogInfo("TZVFMSCommandRouter.Destroy");
  LogInfo("Calling Terminate");
  LogInfo("Calling WaitFor");
  // Route jobs still queued hold node references and commands: freed, not run.
  TerminateAndDiscard();
  LogInfo("Clean up active sockets");
  for (TZVFMSCommandSocketList* list : {&fActiveSockets, &fHandshakeSockets}) {
    while (list->Count() > 0) delete list->Extract(list->Count() - 1);
  }
  LogInfo("Clean up fCommandSniffer");
  delete fCommandSniffer;
  LogInfo("Clean up Nodes");
  {
    // Nodes outliving the router must not call back into it. Waits for the
    // node calls under way (a send queues and returns; an unregistration takes
    // the node list's lock); a node released from here on leaves nothing, so
    // the list forgets every node still in it.
    std::unique_lock<std::shared_mutex> detach(fLink->lock);
    fLink->router = nullptr;
    std::lock_guard<TThreadList<TZVFMSCommandNode*>> guard(fNodes);
    for (int32_t i = 0; i < fNodes.Count(); ++i) fNodes.GetItem(i)->fRouter.store(nullptr, std::memory_order_release);
    fNodes.Clear();
  }
  LogInfo("Freeing fOnSocketEvents");
  if (fOnSocketEvents.Count() != 0) {
    exceptionrecorder::StoreInfo("TZVFMSCommandRouter.Destroy", "Not all OnSocketEvents have unregistered themselves!");
  }
  LogInfo("Freeing fDeadSocketCleaner");
  delete fDeadSocketCleaner;
}

void TZVFMSCommandRouter::RegisterNode(TZVFMSCommandNode* aNode) {
  std::lock_guard<TThreadList<TZVFMSCommandNode*>> guard(fNodes);
  for (int32_t i = 0; i < fNodes.Count(); ++i) {
    if (fNodes.GetItem(i)->NodeID() == aNode->NodeID()) RaiseError(std::string("A node with this same signature already exists!"));
  }
  LogInfo("[ NODES ] Registering %s = 0x%.8x", aNode->ClassName(), aNode->NodeID());
  aNode->fLink = fLink;
  fNodes.Add(aNode);
  aNode->fRouter.store(this, std::memory_order_release);
}

void TZVFMSCommandRouter::UnRegisterNode(TZVFMSCommandNode* aNode) {
  if (fNodes.Remove(aNode) < 0) RaiseError(std::string("This node is not registered"));
  aNode->fRouter.store(nullptr, std::memory_order_release);
  LogInfo("[ NODES ] Unregistered %s = 0x%.8x", aNode->ClassName(), aNode->NodeID());
}

void TZVFMSCommandRouter::RegisterSocketEvent(const TOnRouterSocketEvent& aEvent) { fOnSocketEvents.Add(aEvent); }
void TZVFMSCommandRouter::UnRegisterSocketEvent(const TOnRouterSocketEvent& aEvent) { fOnSocketEvents.Remove(aEvent); }

void TZVFMSCommandRouter::AddSocket(TZVFMSCommandSocket* aSocket) {
  auto* handshake = new TZVFMSCommandSocketHandshake(aSocket);
  if (fIsServerRouter) {
    handshake->fOnFinished = [this](TZVFMSCommandSocketHandshake* h) { ServerHandshakeFinished(h); };
    handshake->fServerPolicy = fHandshakePolicy;
  } else {
    handshake->fOnFinished = [this](TZVFMSCommandSocketHandshake* h) { ClientHandshakeFinished(h); };
    handshake->fOnAbort = [this](TZVFMSCommandSocketHandshake* h) {
      NotifySocketEvent(h->Socket(), TZVFMSSocketEventType::setRemove);
    };
  }
  TLockGuard<TCriticalSection> guard(fAddSocketLock);
  fHandshakeSockets.Add(aSocket);
  // The INIT waits in the socket's queue until its thread writes it: a peer
  // that speaks first can end the handshake (and the socket's thread free
  // it) as soon as the thread runs.
  if (!fIsServerRouter) handshake->Start();
  aSocket->Start();
  if (auto hook = gSocketStartedHook.load(std::memory_order_acquire)) hook(aSocket);
}

void TZVFMSCommandRouter::SetSocketStartedHookForTests(void (*aHook)(TZVFMSCommandSocket*)) noexcept {
  gSocketStartedHook.store(aHook, std::memory_order_release);
}

void TZVFMSCommandRouter::ClientHandshakeFinished(TZVFMSCommandSocketHandshake* aHandshake) {
  TZVFMSCommandSocket* socket = aHandshake->Socket();
  if (aHandshake->Succeeded()) {
    LogInfo("Accepting socket (Hello!)");
    socket->AddHandler(this, TZVFMSCommandSocket::TWriteCompletions::wcIgnored);
    socket->SetTimeOut(kActiveTimeOut);
  } else {
    LogInfo("-- Handshake for a socket failed");
    if (fOnRouterStatus) {
      fOnRouterStatus(TZVFMSStatusCode::scFatalError, TZVFMSErrorCode::ecUnknown,
                      platform::Utf8ToUtf16(aHandshake->FailMessage()));
    }
  }
  socket->HandshakeBugFix(aHandshake);
  socket->RemoveHandler(aHandshake);
}

void TZVFMSCommandRouter::ServerHandshakeFinished(TZVFMSCommandSocketHandshake* aHandshake) {
  TZVFMSCommandSocket* socket = aHandshake->Socket();
  if (aHandshake->Succeeded()) {
    fHandshakeSockets.Remove(socket);
    uint32_t code = 0;
    std::u16string message;
    TZVFMSErrorCode errCode = TZVFMSErrorCode::ecUnknown;
    bool canAccept = false;
    if (fOnCanAcceptSocket) {
      fOnCanAcceptSocket(socket, code, message, errCode, canAccept);
    } else {
      message = u"Fatal error, no OnCanAcceptSocket event assigned!";
      LogInfo("Not accepting socket (no OnAccept handler installed)");
    }
    if (canAccept) {
      socket->AddHandler(this, TZVFMSCommandSocket::TWriteCompletions::wcIgnored);
      socket->SetTimeOut(kActiveTimeOut);
      LogInfo("Accepting socket (Hello!)");
      fActiveSockets.Add(socket);
      SendStatus(socket, code, message, errCode);
      NotifySocketEvent(socket, TZVFMSSocketEventType::setAdd);
    } else {
      LogInfo("Not accepting socket (OnAccept returned false)");
      socket->AddHandler(fDeadSocketCleaner, TZVFMSCommandSocket::TWriteCompletions::wcIgnored);
      fActiveSockets.Add(socket);
      DropSocketWithError(socket, code, message, errCode);
    }
  } else {
    LogInfo("-- Handshake for a socket failed");
  }
  socket->HandshakeBugFix(aHandshake);
  socket->RemoveHandler(aHandshake);
}

void TZVFMSCommandRouter::SendStatus(TZVFMSCommandSocket* aSocket, uint32_t aCode, const std::u16string& aMessage,
                                     TZVFMSErrorCode aErrCode) {
  if (aSocket->Status() != TZVFMSCommandSocketStatus::cssActive) return;
  LogInfo("Sending Socket[%d] with status: %s", aSocket->SocketID(), aMessage);
  const auto payload = BuildStatusPayload(static_cast<TZVFMSStatusCode>(aCode), aErrCode, aMessage);
  TManagedRef<TZVFMSCommand> command =
      TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::CreateCopyBuffer(payload.data(), kStatusPacketSize));
  aSocket->SendCommandEx(kCmdStat, command.get());
}

void TZVFMSCommandRouter::DropSocketWithError(TZVFMSCommandSocket* aSocket, uint32_t aCode,
                                              const std::u16string& aMessage, TZVFMSErrorCode aErrCode) {
  Assert(fIsServerRouter, "Cannot call DropSocketWithError on a client!");
  SendStatus(aSocket, aCode, aMessage, aErrCode);
  aSocket->DisconnectAfterQueueIsEmpty();
}

void TZVFMSCommandRouter::DisconnectAllSockets(uint32_t aCode, const std::u16string& aMessage,
                                               TZVFMSErrorCode aErrCode) {
  std::lock_guard<TThreadList<TZVFMSCommandSocket*>> guard(fActiveSockets);
  for (int32_t i = 0; i < fActiveSockets.Count(); ++i) DropSocketWithError(fActiveSockets.GetItem(i), aCode, aMessage, aErrCode);
}

TZVFMSClientType TZVFMSCommandRouter::GetZVFMSClientType(TZVFMSCommand* aCommand) {
  TZVFMSCommandSocket* socket = fActiveSockets.SocketById(aCommand->SourceCID());
  return socket != nullptr ? socket->ClientType() : TZVFMSClientType::sctUnknown;
}

bool TZVFMSCommandRouter::ISocketReadComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) {
  aHandled = true;
  TManagedRef<TZVFMSCommand> hold = TManagedRef<TZVFMSCommand>::Share(aCommand);
  const uint32_t dest = aCommand->DestNID();
  if (dest == 0xFFFFFFFF) {
    // Broadcast to nodes is reserved and unsupported: the exception ends the connection.
    RaiseError(std::string("Untested code!"));
  }
  if (dest != 0) {
    DeliverToNode(aCommand);
  } else if (aCommand->CommandSig() == kCmdStat) {
    HandleStatus(aSocket, aCommand);
  } else {
    LogInfo("## Router received an unknown command \"%s\"", SignatureText(aCommand->CommandSig()));
  }
  return true;
}

void TZVFMSCommandRouter::HandleStatus(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand) {
  Assert(!fIsServerRouter, "Server router receiving a client status... that can't be right!");
  const TZVFMSStatusInfo info = ReadStatusPayload(aCommand->Data(), aCommand->DataSize());
  LogInfo("RECEIVING STATUS CODE: %d \"%s\"", info.fStatus, info.fMessage);
  switch (info.fStatus) {
    case 0: LogInfo("RECEIVED > FATAL < status!"); break;
    case 1: LogInfo("RECEIVED > WAIT < status!"); break;
    case 2: LogInfo("RECEIVED > STOP < status!"); break;
    case 3:
      // Ready: the connection is active.
      if (fHandshakeSockets.Remove(aSocket) >= 0) {
        fActiveSockets.Add(aSocket);
        NotifySocketEvent(aSocket, TZVFMSSocketEventType::setAdd);
      }
      break;
    default: break;
  }
  if (fOnRouterStatus) {
    fOnRouterStatus(static_cast<TZVFMSStatusCode>(info.fStatus), static_cast<TZVFMSErrorCode>(info.fErrCode),
                    info.fMessage);
  }
}

void TZVFMSCommandRouter::DeliverToNode(TZVFMSCommand* aCommand) {
  TRef<TZVFMSCommandNode> held;
  std::shared_ptr<TZVFMSNodeClient> queue;
  {
    std::lock_guard<TThreadList<TZVFMSCommandNode*>> guard(fNodes);
    TZVFMSCommandNode* node = fNodes.NodeBySig(aCommand->DestNID());
    if (node == nullptr) {
      LogInfo("Asking me to deliver a command to a node that does not exist!");
      return;
    }
    // The delivery's node reference is taken under the node list's lock, and
    // only while the node still has references: a node whose last reference
    // is gone is waiting for this lock to unregister and must not be revived.
    if (!node->TryAddRef()) {
      LogInfo("Asking me to deliver a command to a node that does not exist!");
      return;
    }
    held = TRef<TZVFMSCommandNode>::Adopt(node);
    // An ordered node takes the command into its connection's queue here, on
    // the connection's thread, so the queue holds the order it was read in.
    if (node->ForceOrder()) queue = node->Arrive(aCommand);
    if (node->Delivery() == TZVFMSDelivery::dPoolWorker) {
      // The job owns the node and command references from here on.
      AddJob(new TZVFMSCommandRoute(aCommand, std::move(held), std::move(queue)));
    }
  }
  if (TTrafficHook hook = gQueuedHook.load(std::memory_order_acquire)) hook(this);
  // A node delivered on this thread is handled with no router lock held (its
  // handler replies through the router); the command is held by the read
  // completion that called us, the node by `held`.
  if (held) TZVFMSCommandRoute::Deliver(*held, aCommand, queue.get());
}

void TZVFMSCommandRouter::SetQueuedHookForTests(TTrafficHook aHook) noexcept {
  gQueuedHook.store(aHook, std::memory_order_release);
}

void TZVFMSCommandRouter::SetDeliveredHookForTests(TTrafficHook aHook) noexcept {
  gDeliveredHook.store(aHook, std::memory_order_release);
}

bool TZVFMSCommandRouter::RouteCommand(TZVFMSCommand* aCommand, TZVFMSCommandNode* aStampFor) {
  std::lock_guard<TThreadList<TZVFMSCommandSocket*>> guard(fActiveSockets);
  bool stamped = false;
  const auto send = [&](TZVFMSCommandSocket* aSocket) {
    if (aStampFor != nullptr && !stamped) aStampFor->StampSource(aCommand);
    stamped = true;
    aSocket->SendCommand(aCommand);
  };
  if (aCommand->DestCID() == kZVFMSBroadcastCID) {
    for (int32_t i = 0; i < fActiveSockets.Count(); ++i) {
      TZVFMSCommandSocket* socket = fActiveSockets.GetItem(i);
      if (socket->Status() == TZVFMSCommandSocketStatus::cssActive) send(socket);
    }
    return stamped;
  }
  // A connection that ended may still be listed under the same id as the one
  // that replaced it (the client numbers every connection 0): its cleanup
  // skips it until its thread has finished, which can be after the one flag
  // its end raised was served. The active connection with the id wins.
  TZVFMSCommandSocket* socket = nullptr;
  for (int32_t i = 0; i < fActiveSockets.Count(); ++i) {
    TZVFMSCommandSocket* candidate = fActiveSockets.GetItem(i);
    if (candidate->SocketID() != aCommand->DestCID()) continue;
    socket = candidate;
    if (candidate->Status() == TZVFMSCommandSocketStatus::cssActive) break;
  }
  if (socket == nullptr) {
    LogInfo("Trying to send a packet to a socket that does not exist!!");
  } else if (socket->Status() != TZVFMSCommandSocketStatus::cssActive) {
    LogInfo("Trying to send a packet to a socket that is not in the active state!!");
  } else {
    send(socket);
  }
  return stamped;
}

template <class Visit>
void TZVFMSCommandRouter::ForEachNode(const char* aFailText, const char* aWhere, Visit&& aVisit) {
  std::lock_guard<TThreadList<TZVFMSCommandNode*>> guard(fNodes);
  for (int32_t i = 0; i < fNodes.Count(); ++i) {
    TZVFMSCommandNode* node = fNodes.GetItem(i);
    try {
      aVisit(node);
    } catch (const std::exception& e) {
      LogError(aFailText, node->ClassName());
      exceptionrecorder::HandleCaughtException(e, aWhere);
    }
  }
}

void TZVFMSCommandRouter::NotifySocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType) {
  // Subscribers are called with no lock held (a client's subscriber calls
  // the host, which may wait for a thread of its own that unsubscribes): the
  // list is copied under its lock, and each subscriber is looked up again
  // just before its call, so one taken off before its turn (by an earlier
  // subscriber, or by a host thread) is skipped. Unsubscribing does not wait
  // for a call already under way on another thread; the subscriber must
  // outlive the router's connections (the client's does: it frees the router,
  // which waits for every connection's thread, before it goes).
  std::vector<TOnRouterSocketEvent> subscribers;
  {
    std::lock_guard<TOnRouterSocketEvents> guard(fOnSocketEvents);
    subscribers.reserve(static_cast<size_t>(fOnSocketEvents.Count()));
    for (int32_t i = 0; i < fOnSocketEvents.Count(); ++i) subscribers.push_back(fOnSocketEvents.GetItem(i));
  }
  for (const TOnRouterSocketEvent& subscriber : subscribers) {
    {
      std::lock_guard<TOnRouterSocketEvents> guard(fOnSocketEvents);
      if (fOnSocketEvents.IndexOf(subscriber) < 0) continue;
    }
    subscriber(aSocket, aEventType);
  }
  ForEachNode("BroadcaseNodeChange caught exception while trying to dispatch event to Node: %s",
              "TZVFMSCommandRouter.BroadcastNodeChange",
              [&](TZVFMSCommandNode* aNode) { aNode->SocketChanged(aSocket, aEventType); });
}

void TZVFMSCommandRouter::ISocketDestroying(TZVFMSCommandSocket* aSocket) { aSocket->RemoveHandler(this); }

void TZVFMSCommandRouter::ISocketDisconnected(TZVFMSCommandSocket* aSocket) {
  LogInfo("ROUTER SOCKET DISCONNECTED");
  NotifySocketEvent(aSocket, TZVFMSSocketEventType::setRemove);
  FlagDeadSocket();
}

void TZVFMSCommandRouter::FlagDeadSocket() {
  LogInfo("FlagDeadSocket");
  fDeadSocketFlag.store(true, std::memory_order_release);
  AddJob(new TRemoveDeadSocketsJob());
}

bool TZVFMSCommandRouter::Busy() { return fPoolBusy.load(std::memory_order_acquire) || JobCount() > 0; }

void TZVFMSCommandRouter::PoolStarted() {
  fPoolBusy.store(true, std::memory_order_release);
  // The cleanup waits for ended connections' threads: only on the pool's own
  // thread. A flag raised after the pool chose this thread for the start is
  // served by the next start, which PhaseHookMayWait sends there.
  if (platform::CurrentThreadId() != ThreadId()) return;
  if (!fDeadSocketFlag.exchange(false, std::memory_order_acq_rel)) return;
  LogInfo("[SOCKETS] DeadSocket flag detected! checking for disconnected sockets!");
  TLockGuard<TCriticalSection> guard(fAddSocketLock);
  LogInfo("[SOCKETS] DeadSocket check handshake list.");
  CleanDeadSockets(fHandshakeSockets, false);
  LogInfo("[SOCKETS] DeadSocket check active list.");
  CleanDeadSockets(fActiveSockets, true);
  LogInfo("[SOCKETS] Done performing cleanup");
}

void TZVFMSCommandRouter::PoolStopped() { fPoolBusy.store(false, std::memory_order_release); }

bool TZVFMSCommandRouter::PhaseHookMayWait() const noexcept {
  return fDeadSocketFlag.load(std::memory_order_acquire);
}

void TZVFMSCommandRouter::CleanDeadSockets(TZVFMSCommandSocketList& aList, bool aTellNodes) {
  for (;;) {
    TZVFMSCommandSocket* dead = nullptr;
    {
      std::lock_guard<TThreadList<TZVFMSCommandSocket*>> guard(aList);
      for (int32_t i = aList.Count() - 1; i >= 0; --i) {
        if (aList.GetItem(i)->Finished()) {
          dead = aList.Extract(i);
          break;
        }
      }
    }
    if (dead == nullptr) return;
    if (aTellNodes) {
      const uint32_t socketId = dead->SocketID();
      ForEachNode("BroadcastSocketLeft caught exception while trying to dispatch event to Node: %s",
                  "TZVFMSCommandRouter.BroadcastSocketLeft",
                  [socketId](TZVFMSCommandNode* aNode) { aNode->SocketLeft(socketId); });
    }
    LogInfo("[SOCKETS] DeadSocket found in list! Freeing it!");
    delete dead;  // outside the list's lock: the socket tells its handlers
  }
}
