// TZVFMSCommandSocket: one connected pipe end turned into a stream of commands
// in both directions. One thread (this object) does all pipe I/O: it waits in
// one multi-object wait for its wake-ups and the pipe's read and write
// completions, reads packet after packet and hands each to the chain of event
// handlers, and drains the send queue that any thread may fill.
//
// A write that finds the peer gone does not end the connection by itself: a
// peer may send its last words (a refusal, a final status) and hang up
// before our write reaches it. Writing stops; what the peer sent is still
// read and handled, and the connection ends when the reads report the end of
// the pipe (see EndAfterWriteFailure).
//
// The socket knows nothing of nodes or the handshake; it moves commands and
// reports events (IZVFMSSocketEventHandler).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "lists/threadlist.h"
#include "namedpipes/namedpipes.h"
#include "threading/synchronisation.h"
#include "threading/threadex.h"
#include "zvfmsapi/clienttypes.h"
#include "zvfmsapi/commandlist.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/sockets/handler.h"

enum class TZVFMSCommandSocketStatus : uint8_t {
  cssConnecting = 0,
  cssConnected = 1,
  cssActive = 2,
  cssDisconnecting = 3,
  cssDisconnected = 4,
  cssError = 5,
};
const char* CommandSocketStatusText(TZVFMSCommandSocketStatus aStatus);

// The socket's handlers: one reference per stored handler.
class TZVFMSSocketEventHandlerList : public TInterfaceThreadList<IZVFMSSocketEventHandler> {
 public:
  TZVFMSSocketEventHandlerList() : TInterfaceThreadList<IZVFMSSocketEventHandler>("TZVFMSSocketEventHandlerList") {}
};

ZVF_DECLARE_EXCEPTION(EZVFMSCommandSocketException, Exception);

class TZVFMSCommandSocket : public TThreadEx {
  ZVF_OBJECT("TZVFMSCommandSocket", EZVFMSCommandSocketException)
  ZVF_LOG_TAG("Sockets.CommandSocket")
 public:
  // Takes ownership of the connected pipe end. The thread starts at once and
  // waits until Start. (It runs from the end of this constructor: a subclass
  // may override SendCommandEx but must not give the thread anything to use
  // that its own constructor sets up.)
  TZVFMSCommandSocket(uint32_t aSocketID, std::unique_ptr<TNamedPipeSocket> aSocket);
  ~TZVFMSCommandSocket() override;

  // Whether a handler does anything with write completions. While every
  // listed handler ignores them, a caller's thread that wrote a command drops
  // it on the spot instead of waking the socket's thread to tell the handlers
  // (one thread wake-up per command saved).
  enum class TWriteCompletions : uint8_t { wcWanted, wcIgnored };
  // Any thread. Appends under the handler list's lock; a handler that lands at
  // index 0 is told it is the primary handler.
  void AddHandler(IZVFMSSocketEventHandler* aHandler,
                  TWriteCompletions aWriteCompletions = TWriteCompletions::wcWanted);
  void RemoveHandler(IZVFMSSocketEventHandler* aHandler);

  // Begins reading and writing; raises "Cannot start a socket without a
  // handler". (The thread itself runs from construction: this hides
  // TThreadEx::Start on purpose.)
  void Start();
  // Tests only: called by Start once the socket's thread may read, so a
  // test can hold Start there while the peer's traffic is handled.
  static void SetStartedHookForTests(void (*aHook)(TZVFMSCommandSocket*)) noexcept;
  // Tests only: called on the socket's thread when it first learns that a
  // write failed (aError: the pipe's error), before it decides how the
  // connection ends, so a test can start the socket only after that.
  static void SetWriteFailedHookForTests(void (*aHook)(TZVFMSCommandSocket*, uint32_t aError)) noexcept;
  // Any thread. Queues aCommand (the queue takes its own reference): high
  // priorities go to the front, others to the back. Refused (trace only) while
  // disconnecting, disconnected or in error.
  void SendCommand(TZVFMSCommand* aCommand);
  // Sets the command code first when aCommandSig is not 0.
  virtual void SendCommandEx(uint32_t aCommandSig, TZVFMSCommand* aCommand);

  // Idle time-out of the wait in ms (infinite initially). A change restarts
  // the wait with the new value.
  uint32_t TimeOut() const noexcept { return fTimeOut.load(std::memory_order_relaxed); }
  void SetTimeOut(uint32_t aTimeOut);

  // Not from the socket's own thread: stops the thread and waits for it.
  void Disconnect();
  // The thread stops after it has written the last queued command (at once
  // when nothing is queued or being written). Any thread.
  void DisconnectAfterQueueIsEmpty();
  // aObject is freed after the read dispatch during which it was handed over
  // has returned (a handler that finished its job while handling a read), or
  // by the destructor. Several may be handed over; each is freed once.
  void HandshakeBugFix(TObjectEx* aObject);

  // The socket's own thread only (asserted): read the next command unless a
  // read is outstanding; write what is queued unless a write is outstanding.
  // Both happen once the current event's handling has returned, never inside
  // the caller's stack. A handler that stopped reads (by returning false)
  // resumes them with ReadNextCommand from a later event.
  void ReadNextCommand();
  void SendNextCommand();

  // The size asked for by every read: almost every packet arrives in one.
  static constexpr uint32_t kReadSize = 0x200000;
  // Turns one received message into a command without copying: refuses (frees
  // the block, returns null) a message shorter than the packet header or
  // whose DataSize disagrees with its length, so nothing reads past its end.
  // aBuffer must come from the packet allocator; the command owns it.
  static TZVFMSCommand* WrapReceived(void* aBuffer, uint32_t aSize) noexcept;
  // The read path after the pipe, for one received message (aBuffer from the
  // packet allocator, taken over): wraps it, stamps SourceCID, dispatches it
  // to the handlers and frees what they handed over. A malformed message is
  // dropped with a trace (result true: reading goes on). The result tells
  // whether the next command may be read. The socket's thread runs it for
  // every message; the fuzzer feeds it directly.
  bool ProcessReceived(void* aBuffer, uint32_t aSize);

  uint32_t SocketID() const noexcept { return fSocketID; }
  TZVFMSCommandSocketStatus Status() const noexcept { return fStatus.load(std::memory_order_acquire); }
  TZVFMSClientType ClientType() const noexcept { return fClientType.load(std::memory_order_relaxed); }
  void SetClientType(TZVFMSClientType aType) noexcept { fClientType.store(aType, std::memory_order_relaxed); }
  TZVFMSSocketEventHandlerList& Handlers() noexcept { return fHandlers; }
  // The process id of the pipe's other side (0 when unknown).
  uint32_t PeerProcessId() const;

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  bool OnOwnThread() const noexcept;
  // One event of the thread's wait (its index in fEventList).
  void HandleEvent(uint32_t aIndex);
  // Steps of the thread body.
  bool ReadComplete();
  bool WriteComplete();
  // Read and handle commands while they arrive at once (the pipe completes
  // them directly, with no event): a bounded number per turn, after which the
  // read wake-up brings the thread back once its other events had their turn.
  void ReadCommands();
  // Write queued commands while the pipe takes them at once; stops at a write
  // that has to wait (its completion event continues) or an empty queue.
  // First tells the handlers of what callers wrote meanwhile.
  void WriteCommands();
  // A caller's thread (not the socket's): writes what is queued, in order,
  // while the pipe takes it at once and no write is outstanding; the socket's
  // thread is woken to tell the handlers (and to take over a write that has
  // to wait, through its completion event).
  void WriteOnCallersThread();
  // Dispatches the write completions of commands callers wrote. False when
  // writing must not go on (a write failed, or a handler said so).
  bool DispatchCallerWrites();
  // Under fWriteLock, once a write has failed: records its error (the first
  // failure stays) and returns it. Nothing is written afterwards.
  uint32_t NoteWriteFailure() ZVF_REQUIRES(fWriteLock);
  // The socket's thread, after a write failed with aError (no lock held).
  // When the peer has closed its end, reads go on (or begin at Start) until
  // they report the end of the pipe, which ends the connection: what the
  // peer sent before it closed is still handled. Any other failure ends the
  // connection at once, and so do reads that a handler holds (then, or later
  // while the rest is read: nothing would reach the end). Called again, it
  // does nothing more.
  void EndAfterWriteFailure(uint32_t aError);
  // Under fWriteLock. How starting the next queued write went.
  enum class TWriteStart : uint8_t { wsEmpty, wsPending, wsEnded };
  TWriteStart StartNextWrite() ZVF_REQUIRES(fWriteLock);
  // Under fWriteLock, once the write has ended: the written command (the
  // socket's reference) into aWritten; false when the pipe failed.
  bool CollectWrite(TManagedRef<TZVFMSCommand>& aWritten) ZVF_REQUIRES(fWriteLock);
  // Runs the reads and writes handlers asked for during the event just handled.
  void RunAfterEvent();
  // The two ways handlers are told, under the handler list's lock (a handler
  // may add or remove handlers meanwhile, on this thread). Forward: from the
  // first, until aCall(handler) returns true. Backward: from the last to the
  // first, aCall(handler, index) for each; an exception of one is recorded as
  // aWhere and the others are still told.
  // The handlers of one dispatch, each with a reference. Kept on the
  // dispatching thread's stack, since dispatches nest (a handler that writes
  // hears of the write inside its own call); a connection has a few handlers,
  // so a dispatch allocates nothing unless it has more than kInline.
  class THandlersNow {
   public:
    static constexpr size_t kInline = 4;
    size_t Size() const noexcept { return fCount; }
    IZVFMSSocketEventHandler* operator[](size_t aIndex) const noexcept {
      return aIndex < kInline ? fInline[aIndex].get() : fMore[aIndex - kInline].get();
    }
    void Add(IZVFMSSocketEventHandler* aHandler) {
      if (fCount < kInline) {
        fInline[fCount] = aHandler;
      } else {
        fMore.emplace_back(aHandler);
      }
      ++fCount;
    }

   private:
    std::array<TInterfaceRef<IZVFMSSocketEventHandler>, kInline> fInline;
    std::vector<TInterfaceRef<IZVFMSSocketEventHandler>> fMore;
    size_t fCount = 0;
  };
  // Fills aNow with the handlers now, each with a reference (taken under the
  // list's lock).
  void HandlersNow(THandlersNow& aNow);
  bool StillHandler(IZVFMSSocketEventHandler* aHandler);
  template <class Call>
  void ForEachHandlerForward(Call aCall);
  template <class Call>
  void ForEachHandlerBackward(const char* aWhere, Call aCall) noexcept;
  // Dispatches a completed read or write: first handler first, stopping after
  // one that sets aHandled or returns false; the result of the last one
  // called (true without handlers).
  bool DispatchComplete(TZVFMSCommand* aCommand, bool aRead);
  void DispatchTimeOut();
  void DispatchDisconnect() noexcept;
  void DispatchDestroy() noexcept;
  // The thread's finally steps (also after an exception).
  void Finish(int64_t aLastIndex) noexcept;
  // Frees what HandshakeBugFix handed over.
  void FreeHandedObjects() noexcept;
  // Moves the status to aTo only from one of the live states.
  bool ChangeLiveStatus(TZVFMSCommandSocketStatus aTo) noexcept;

  const uint32_t fSocketID;
  std::atomic<uint32_t> fTimeOut{0xFFFFFFFF};  // any thread writes; the socket's thread reads
  std::atomic<TZVFMSCommandSocketStatus> fStatus{TZVFMSCommandSocketStatus::cssConnected};
  std::atomic<TZVFMSClientType> fClientType{TZVFMSClientType::sctUnknown};
  TZVFMSSocketEventHandlerList fHandlers;  // its own lock; dispatches copy it and run with no lock held
  // The listed handlers added with wcIgnored (not owned; fHandlers holds their
  // references). Under fHandlers' lock; changed by AddHandler/RemoveHandler.
  std::vector<IZVFMSSocketEventHandler*> fWriteIgnorers;
  // Every listed handler ignores write completions (and there is one). Set
  // under fHandlers' lock; read by callers' threads as they write.
  std::atomic<bool> fWritesIgnored{false};
  // Under fHandlers' lock: recomputes fWritesIgnored.
  void UpdateWritesIgnored();

  // The pipe: owned; all I/O and the disconnect on the socket's thread. Freed
  // by the destructor after the thread has ended.
  std::unique_ptr<TNamedPipeSocket> fPipeSocket;
  const uint32_t fPeerProcessId;  // read from the pipe at construction
  // Auto-reset wake-ups, set by any thread.
  TEventObject fTermEvent;    // "TZVFMSCommandSocket.fTermEvent": stop, or a new time-out
  TEventObject fReadWakeup;   // "TZVFMSCommandSocket.fReadWakeUp"
  TEventObject fWriteWakeup;  // "TZVFMSCommandSocket.fWriteWakeUp"
  // Term, read wake-up, write wake-up, pipe read done, pipe write done; only
  // the socket's thread waits on it.
  TEventObjectList fEventList;
  TZVFMSCommandList fOutQueue;  // its own lock; filled by any thread, drained by the socket's thread
  // The pipe's write direction: who writes is whoever holds fWriteLock (a
  // caller's thread while the pipe is idle, else the socket's thread), and
  // order is the queue's, since every write takes the queue's head under it.
  // Never held across a handler call. The pipe's disconnect holds it too.
  TCriticalSection fWriteLock;
  // Whether callers may write (the platform allows it); set at construction.
  bool fWritesFromCallers = false;
  // The command being written (one reference of the socket's).
  TZVFMSCommand* fCurrentCommand ZVF_GUARDED_BY(fWriteLock) = nullptr;
  // Written by callers, their completions not yet dispatched (a reference
  // each); the socket's thread takes them over into fDispatching.
  std::vector<TManagedRef<TZVFMSCommand>> fCallerWritten ZVF_GUARDED_BY(fWriteLock);
  // The pipe error of the first failed write, whoever made it (0: none).
  // Once set nothing more is written; the socket's thread decides how the
  // connection ends (EndAfterWriteFailure).
  uint32_t fWriteFailure ZVF_GUARDED_BY(fWriteLock) = 0;
  std::vector<TManagedRef<TZVFMSCommand>> fDispatching;  // the socket's thread only
  // Objects handed over by HandshakeBugFix, freed after the dispatch that
  // handed them over (or by the destructor).
  TCriticalSection fFreeLock;
  std::vector<TObjectEx*> fFreeObjects ZVF_GUARDED_BY(fFreeLock);
  // Set by TerminatedSet (any thread); the loop's cheap stop check.
  std::atomic<bool> fStopRequested{false};
  // Work a handler asked for on the socket's own thread, done after the
  // current event (no wake-up through the thread's own events). The socket's
  // thread only.
  bool fWriteAfterEvent = false;
  bool fReadAfterEvent = false;
  // The socket's thread only. A handler stopped reads (returned false from a
  // read) and has not resumed them yet.
  bool fReadsHeld = false;
  // The socket's thread only. A write found the peer gone: reads go on until
  // they report the end of the pipe, which ends the connection.
  bool fDrainingReads = false;
};

// A thread-safe list of command sockets (not owned).
class TZVFMSCommandSocketList : public TThreadList<TZVFMSCommandSocket*> {
 public:
  TZVFMSCommandSocketList() : TThreadList<TZVFMSCommandSocket*>("TZVFMSCommandSocketList") {}
  // The first socket with that id, or null; searched under the list's lock.
  TZVFMSCommandSocket* SocketById(uint32_t aSocketId);
  bool SocketIdExists(uint32_t aSocketId) { return SocketById(aSocketId) != nullptr; }
};
