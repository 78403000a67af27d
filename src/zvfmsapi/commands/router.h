// The router: the switchboard of one end of the protocol, in client or server
// role. It owns the connections (command sockets) in two lists, runs the
// handshake on each new one, and delivers every received command either to
// itself (router commands, node 0) or to a registered node by signature. Each
// delivery to a node is a job of the router's thread pool, so nodes handle
// commands on worker threads, concurrently (ordered nodes excepted).
//
// Locks: the node list, the two socket lists and the subscriber list each have
// their own. Receipt and status handling run on the connection's thread;
// deliveries and dead-socket cleanup on pool threads; RouteCommand on the
// sending node's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>

#include "dirtyaapie/errorcodes.h"
#include "lists/methodlist.h"
#include "lists/threadlist.h"
#include "threading/threadpool.h"
#include "utils/iobjectex.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/packetsniffer.h"
#include "zvfmsapi/commands/queue.h"
#include "zvfmsapi/commands/sockets/handler.h"
#include "zvfmsapi/commands/sockets/sockets.h"
#include "zvfmsapi/identinfo.h"
#include "zvfmsapi/status.h"

class TZVFMSCommandRouter;
class TZVFMSCommandSocketHandshake;

// What a node holds of its router. Shared by the router and every node that
// joined it, because a node can outlive its router: a host may keep a feature
// interface after the client went, and a finished route job keeps its node
// until the garbage collector frees it. A node uses the router only under the
// shared lock and only while `router` is set; the router's destructor clears
// `router` under the exclusive lock before it tears anything down, so a node
// never reaches a router that is going or gone.
struct TZVFMSRouterLink {
  std::shared_mutex lock;
  TZVFMSCommandRouter* router;  // guarded by lock; null once the router is being destroyed
  explicit TZVFMSRouterLink(TZVFMSCommandRouter* aRouter) : router(aRouter) {}
};

enum class TZVFMSSocketEventType : uint8_t { setAdd = 0, setRemove = 1 };

// Where a node's received commands are handled. Fixed for the node's life, so
// that a node's commands are never split between two places (that would let a
// later command overtake an earlier one).
enum class TZVFMSDelivery : uint8_t {
  // A job of the router's pool: the connection's thread goes on reading while
  // the node works. Every node that may block or call a host is of this kind.
  dPoolWorker = 0,
  // On the connection's thread, before it reads the next message: no thread
  // hop. Only for nodes whose handling is short and never waits: nothing that
  // blocks on I/O, on another connection or on a host, nothing that ends or
  // waits for a connection; while it runs, that connection reads nothing and
  // writes only from the caller's thread.
  dConnectionThread = 1,
};

using TOnRouterSocketEvent = TMethodRef<void(TZVFMSCommandSocket*, TZVFMSSocketEventType)>;
using TOnRouterSocketEvents = TThreadSafeMethodList<TOnRouterSocketEvent>;
using TOnZVFMSRouterStatus =
    std::function<void(TZVFMSStatusCode aStatus, TZVFMSErrorCode aErrCode, const std::u16string& aMsg)>;
using TOnRouterCanAcceptSocket = std::function<void(TZVFMSCommandSocket* aSocket, uint32_t& aCode,
                                                    std::u16string& aMsg, TZVFMSErrorCode& aErrCode, bool& aCanAccept)>;

ZVF_DECLARE_EXCEPTION(EZVFMSRouterException, Exception);

// ---------------------------------------------------------------------------
// A node: an endpoint addressed by its 4-character signature.
//
// Lifetime. A node is reference counted and reachable for commands only while
// it is whole: it is created through Create<T>(), which registers it with its
// router after every constructor has finished (AfterConstruction), and it
// unregisters when its last reference goes, before any destructor runs
// (BeforeDestruction). The router hands a node to a route job only through
// TryAddRef under the node list's lock, so a node whose count reached zero is
// never revived: commands that arrive for it from then on are dropped.
class TZVFMSCommandNode : public TIObjectEx {
  ZVF_OBJECT("TZVFMSCommandNode", EZVFMSRouterException)
 public:
  // Constructs a T (whose constructor passes aRouter on to this one) and
  // registers it with its router; returns the creator's reference. A duplicate
  // signature raises and frees the node.
  template <class T, class... Args>
  static TRef<T> Create(Args&&... aArgs) {
    TRef<T> node(new T(std::forward<Args>(aArgs)...));
    static_cast<TZVFMSCommandNode*>(node.get())->AfterConstruction();
    return node;
  }

  // Routes the command stamped with the node's next packet id (first 1) and
  // signature; returns the packet id, or 0 when no connection took it (none
  // active with DestCID, the router gone): such a command takes no id.
  // DestCID, DestNID and code are the caller's.
  uint32_t Send(TZVFMSCommand* aCommand);
  uint32_t SendEx(uint32_t aCommandSig, TZVFMSCommand* aCommand);
  // A reply to aSource: its packet id, connection and node become the destination.
  uint32_t Reply(uint32_t aCommandSig, TZVFMSCommand* aSource, TZVFMSCommand* aReply);
  void UnknownCommand(TZVFMSCommand* aCommand);

  // Delivers one command on the calling thread: an unordered node handles it;
  // an ordered node queues it behind its connection's earlier commands and
  // drains the queue (Arrive, then Drain). The router itself splits the two:
  // it queues on the connection's thread and drains on a pool worker.
  void DeliverCommand(TZVFMSCommand* aCommand);
  // Ordered nodes, on the connection's thread, in the order commands were
  // read: queues aCommand (the queue takes a reference) and returns its
  // connection's queue. A connection that became active before the node
  // existed (a host asks for a feature after connecting) gets its queue here,
  // at its first command.
  std::shared_ptr<TZVFMSNodeClient> Arrive(TZVFMSCommand* aCommand);
  // Any thread: handles aClient's queued commands one after the other, in
  // arrival order, unless another thread is draining it already (that one
  // takes them). A command whose handling raises is traced and the next is
  // handled.
  void Drain(TZVFMSNodeClient& aClient);
  void SocketChanged(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType);
  void SocketLeft(uint32_t aClientId);

  uint32_t NodeID() const noexcept { return fNodeID; }
  const std::u16string& Name() const noexcept { return fName; }
  bool ForceOrder() const noexcept { return fForceOrder; }
  TZVFMSDelivery Delivery() const noexcept { return fDelivery; }
  // The router the node is registered with, for checks only: it may be
  // going the moment after it was read, so nothing may be called through it.
  TZVFMSCommandRouter* Router() const noexcept { return fRouter.load(std::memory_order_acquire); }

  // Test-only: runs while a node holds its router for a call (see
  // WithRouter), to widen the window against the router's destruction.
  static void SetRouterHeldHookForTests(void (*aHook)()) noexcept;

 protected:
  // Stores what the node is; registers nothing (see Create). aRouter may be
  // null for a node that never joins a router.
  TZVFMSCommandNode(std::u16string aName, uint32_t aNodeID, bool aForceOrder, TZVFMSCommandRouter* aRouter,
                    TZVFMSDelivery aDelivery = TZVFMSDelivery::dPoolWorker);
  ~TZVFMSCommandNode() override;

  // Registers with the router given to the constructor. Subclasses that must
  // act once reachable (announce themselves to the service) override it and
  // call this first.
  virtual void AfterConstruction();
  // Unregisters: from here on no command reaches the node.
  void BeforeDestruction() noexcept override;

  // A received command, on a pool worker (or on the connection's thread for a
  // node delivered there, see TZVFMSDelivery).
  virtual void HandleCommand(TZVFMSCommand* aCommand) = 0;
  virtual void HandleSocketEvent(TZVFMSCommandSocket* /*aSocket*/, TZVFMSSocketEventType /*aEventType*/) {}

 private:
  friend class TZVFMSCommandRouter;
  void LeaveRouter() noexcept;
  // Takes the next packet id for aCommand and writes it and the signature.
  void StampSource(TZVFMSCommand* aCommand);
  // Calls aUse(router) while the node is registered and the router cannot
  // go (shared lock of the link); does nothing otherwise.
  template <class Use>
  void WithRouter(Use&& aUse);

  const std::u16string fName;
  const uint32_t fNodeID;
  std::atomic<int32_t> fPacketId{0};
  TZVFMSNodeClientList fClients;  // per-connection queues, ordered nodes only
  const bool fForceOrder;
  const TZVFMSDelivery fDelivery;
  TZVFMSCommandRouter* const fHomeRouter;              // the router AfterConstruction joins
  std::atomic<TZVFMSCommandRouter*> fRouter{nullptr};  // set by RegisterNode, cleared by UnRegisterNode
  // Set once by RegisterNode (under the node list's lock, before the node is
  // listed) and never changed, so readers that reached the node see it.
  std::shared_ptr<TZVFMSRouterLink> fLink;
};

class TZVFMSCommandNodeList : public TThreadList<TZVFMSCommandNode*> {
 public:
  TZVFMSCommandNodeList() : TThreadList<TZVFMSCommandNode*>("TZVFMSCommandNodeList") {}
  TZVFMSCommandNode* NodeBySig(uint32_t aSig);
  bool NodeExists(uint32_t aSig) { return NodeBySig(aSig) != nullptr; }
};

// ---------------------------------------------------------------------------
// Delivery of one command to one node, on a pool worker. Holds a reference on
// the command and on the node (taken by the router) for its lifetime. For an
// ordered node the command already sits in its connection's queue (aQueue,
// shared with the node's list): the job drains that queue, in arrival order,
// whichever job the pool happens to run first.
class TZVFMSCommandRoute : public TPoolJob {
 public:
  TZVFMSCommandRoute(TZVFMSCommand* aCommand, TRef<TZVFMSCommandNode> aNode,
                     std::shared_ptr<TZVFMSNodeClient> aQueue = nullptr);
  void Execute(uint32_t aWorkerId) override;
  // The delivery itself, on the calling thread: drains aQueue (ordered nodes)
  // or hands aCommand to aNode; a handler's exception is traced, not raised.
  // Route jobs run it on a pool worker; the router runs it on the connection's
  // thread for nodes delivered there.
  static void Deliver(TZVFMSCommandNode& aNode, TZVFMSCommand* aCommand, TZVFMSNodeClient* aQueue);
  // Freed on its worker: dropping the command and node references is short,
  // and a node's last release only unregisters it from the router's list.
  bool FreeWhenFinished() const noexcept override { return true; }

 private:
  TManagedRef<TZVFMSCommand> fCommand;
  TRef<TZVFMSCommandNode> fNode;
  std::shared_ptr<TZVFMSNodeClient> fQueue;  // ordered nodes only
};

// Wakes the pool so that the dead-socket flag is served.
class TRemoveDeadSocketsJob : public TPoolJob {
 public:
  void Execute(uint32_t) override {}
  bool FreeWhenFinished() const noexcept override { return true; }
};

// The handler of refused connections: flags the router when they end.
class TDeadSocketCleaner : public TZVFMSSocketEventHandler {
  ZVF_OBJECT("TDeadSocketCleaner", EZVFMSRouterException)
 public:
  explicit TDeadSocketCleaner(TZVFMSCommandRouter* aRouter) : fRouter(aRouter) {}
  bool ISocketReadComplete(TZVFMSCommandSocket*, TZVFMSCommand*, bool&) override { return true; }
  bool ISocketWriteComplete(TZVFMSCommandSocket*, TZVFMSCommand*, bool&) override { return true; }
  void ISocketDestroying(TZVFMSCommandSocket* aSocket) override;
  void ISocketDisconnected(TZVFMSCommandSocket* aSocket) override;
  void ISocketPrimaryHandler(TZVFMSCommandSocket*) override { LogInfo("TDeadSocketCleaner.ISocketPrimaryHandler"); }
  void ISocketTimeOut(TZVFMSCommandSocket*, bool&, bool&) override { LogInfo("TDeadSocketCleaner.ISocketTimeOut"); }

 private:
  TZVFMSCommandRouter* const fRouter;
};

// ---------------------------------------------------------------------------
class TZVFMSCommandRouter : public TThreadPool, public IZVFMSSocketEventHandler {
  ZVF_OBJECT("TZVFMSCommandRouter", EZVFMSRouterException)
  ZVF_LOG_TAG("Router")
 public:
  TZVFMSCommandRouter(bool aServerRouter, uint32_t aPoolSize, int32_t aPriority);
  ~TZVFMSCommandRouter() override;

  void RegisterNode(TZVFMSCommandNode* aNode);
  void UnRegisterNode(TZVFMSCommandNode* aNode);
  // Takes ownership of aSocket: starts the handshake on it. The client
  // role's first packet is queued before the socket's thread starts; from
  // then on that thread owns the handshake (it frees it once the handshake
  // has ended) and AddSocket touches neither again.
  void AddSocket(TZVFMSCommandSocket* aSocket);
  // Test-only: called by AddSocket once it has started the socket's thread.
  static void SetSocketStartedHookForTests(void (*aHook)(TZVFMSCommandSocket*)) noexcept;
  void RegisterSocketEvent(const TOnRouterSocketEvent& aEvent);
  void UnRegisterSocketEvent(const TOnRouterSocketEvent& aEvent);
  // Sends a command a local node produced, by DestCID (0xFFFFFFFF: every
  // active connection). Returns whether a connection took it; aStampFor (if
  // given) stamps its source just before the first connection takes it,
  // under the connection list's lock.
  bool RouteCommand(TZVFMSCommand* aCommand, TZVFMSCommandNode* aStampFor = nullptr);
  void DisconnectAllSockets(uint32_t aCode, const std::u16string& aMessage, TZVFMSErrorCode aErrCode);
  void DropSocketWithError(TZVFMSCommandSocket* aSocket, uint32_t aCode, const std::u16string& aMessage,
                           TZVFMSErrorCode aErrCode);
  TZVFMSClientType GetZVFMSClientType(TZVFMSCommand* aCommand);
  void FlagDeadSocket();
  bool Busy();

  bool IsServerRouter() const noexcept { return fIsServerRouter; }
  // Test-only, for every router of the process (the router is passed): runs
  // on a connection's thread each time a received command was queued for a
  // node, and each time a delivery has finished (on a pool worker, or on the
  // connection's thread for a node delivered there).
  using TTrafficHook = void (*)(const TZVFMSCommandRouter* aRouter);
  static void SetQueuedHookForTests(TTrafficHook aHook) noexcept;
  static void SetDeliveredHookForTests(TTrafficHook aHook) noexcept;
  TZVFMSCommandSocketList& ActiveSockets() noexcept { return fActiveSockets; }
  TZVFMSCommandSocketList& HandshakeSockets() noexcept { return fHandshakeSockets; }
  TZVFMSCommandNodeList& Nodes() noexcept { return fNodes; }

  // Set before the first connection; read on connection threads.
  TOnRouterCanAcceptSocket fOnCanAcceptSocket;  // server role
  TOnZVFMSRouterStatus fOnRouterStatus;         // client role
  // Server role, for a stand-in service: decides a handshake's fate after
  // INIT (see TZVFMSCommandSocketHandshake::fServerPolicy).
  std::function<uint8_t(const TZVFMSClientAppIdentInfo&)> fHandshakePolicy;

  // IZVFMSSocketEventHandler; the router is not reference counted.
  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID&, void** aObject) override {
    if (aObject != nullptr) *aObject = nullptr;
    return kE_NOINTERFACE;
  }
  uint32_t ZVF_STDCALL AddRef() override { return 0xFFFFFFFF; }
  uint32_t ZVF_STDCALL Release() override { return 0xFFFFFFFF; }
  bool ISocketReadComplete(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand, bool& aHandled) override;
  bool ISocketWriteComplete(TZVFMSCommandSocket*, TZVFMSCommand*, bool&) override { return true; }
  void ISocketDestroying(TZVFMSCommandSocket* aSocket) override;
  void ISocketDisconnected(TZVFMSCommandSocket* aSocket) override;
  void ISocketPrimaryHandler(TZVFMSCommandSocket*) override { LogInfo("ROUTER NOW PRIMARY HANDLER"); }
  void ISocketTimeOut(TZVFMSCommandSocket*, bool&, bool&) override {
    LogInfo("Router received socket timeout notification");
  }

 protected:
  void PoolStarted() override;
  void PoolStopped() override;
  // While the dead-socket flag is up, PoolStarted frees ended connections
  // (which waits for their threads): it then runs on the pool's own thread,
  // never on the socket thread or host thread that submits a job.
  bool PhaseHookMayWait() const noexcept override;

 private:
  void ClientHandshakeFinished(TZVFMSCommandSocketHandshake* aHandshake);
  void ServerHandshakeFinished(TZVFMSCommandSocketHandshake* aHandshake);
  void SendStatus(TZVFMSCommandSocket* aSocket, uint32_t aCode, const std::u16string& aMessage,
                  TZVFMSErrorCode aErrCode);
  void HandleStatus(TZVFMSCommandSocket* aSocket, TZVFMSCommand* aCommand);
  void DeliverToNode(TZVFMSCommand* aCommand);
  void NotifySocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType);
  // Calls aVisit on every node in list order under the node list's lock; an
  // exception from one node is traced with aFailText (the node's class name
  // filling its %s) and the next node is visited.
  template <class Visit>
  void ForEachNode(const char* aFailText, const char* aWhere, Visit&& aVisit);
  void CleanDeadSockets(TZVFMSCommandSocketList& aList, bool aTellNodes) ZVF_REQUIRES(fAddSocketLock);

  TZVFMSCommandNodeList fNodes;
  // Handed to every node that registers; cleared first by the destructor.
  const std::shared_ptr<TZVFMSRouterLink> fLink;
  TZVFMSCommandSocketList fActiveSockets;     // owned sockets past the handshake
  TZVFMSCommandSocketList fHandshakeSockets;  // owned sockets still handshaking (client: waiting for ready)
  TZVFMSCommandSniffer* fCommandSniffer;      // attached to no connection
  const bool fIsServerRouter;
  // Raised by any thread that sees a connection end; cleared by PoolStarted
  // (on the dispatcher); read by any thread (PhaseHookMayWait).
  std::atomic<bool> fDeadSocketFlag{false};
  TDeadSocketCleaner* fDeadSocketCleaner;
  TOnRouterSocketEvents fOnSocketEvents;
  // Written by the phase hooks (whichever thread changes the phase), read by any.
  std::atomic<bool> fPoolBusy{false};
  // Held by AddSocket from listing a socket until it has started it, and by
  // the dead-socket cleanup: a connection that ends at once is not freed
  // while AddSocket still starts it.
  TCriticalSection fAddSocketLock{"TZVFMSCommandRouter.fAddSocketLock"};
};
