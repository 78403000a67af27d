// The POSIX pipe end: one connected Unix stream socket (or a server instance
// waiting for one) plus the I/O thread that gives it overlapped semantics.
// Internal to src/platform/posix/pipe*.cpp.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe.h"
#include "platform/posix/objects.h"

namespace platform {
namespace posix {

// Where a pipe name lives on disk.
//   <runtime>/pipe/NAME              the name clients connect to (a hard link to
//                                    the server's socket while an instance waits)
//   <runtime>/pipe-server/NAME.sock  the server's bound socket
//   <runtime>/pipe-server/NAME.lock  write-locked (OFD lock) while a server lives
struct PipePaths {
  std::string pipeDirectory;
  std::string serverDirectory;
  std::string name;        // NAME, UTF-8
  std::string publicPath;  // what clients connect to
  std::string socketPath;
  std::string lockPath;
};

// Maps "\\.\pipe\NAME" onto paths and checks that both directories are ours
// alone. kErrorSuccess or a Win32 code.
uint32_t ResolvePipePath(const std::u16string& aPath, PipePaths& aPaths);

// True while some process holds the name's server lock.
bool PipeServerAlive(const PipePaths& aPaths);

// A Win32 code for an errno of a socket call.
uint32_t PipeErrorFromErrno(int aErrno);

// The listening socket shared by the instances of one name in this process.
struct PipeListener;

// Registers one more instance of aPaths (creating the listener for the first).
uint32_t ListenerAttach(const PipePaths& aPaths, const PipeServerOptions& aOptions,
                        std::shared_ptr<PipeListener>& aListener);
// Forgets one instance; the last one takes the listener and the names down.
void ListenerDetach(const std::shared_ptr<PipeListener>& aListener);
// An instance starts or stops waiting for a client: the public name exists
// exactly while at least one does.
void ListenerListening(PipeListener& aListener, int aDelta);
int ListenerFd(const PipeListener& aListener);

// A growable byte block that never zero-fills (malloc/realloc).
class MessageBuffer {
 public:
  MessageBuffer() = default;
  ~MessageBuffer();
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;
  bool Reserve(uint32_t aCapacity);  // false when out of memory
  void Release();
  uint8_t* Data() { return fData; }
  uint32_t Capacity() const { return fCapacity; }

 private:
  uint8_t* fData = nullptr;
  uint32_t fCapacity = 0;
};

enum class OpState { kIdle, kRunning, kDone };

// One kind of operation of an end (read, write or connect).
struct PipeOp {
  OpState state = OpState::kIdle;
  Handle event = kNoHandle;
  uint8_t* buffer = nullptr;  // read: where the message goes; write: what is sent
  uint32_t size = 0;
  PipeIoResult result;  // the outcome once kDone; the last collected one when kIdle
  // This op signalled its event since the event was last reset here (the
  // owner's wait may or may not have consumed it).
  bool mayHaveSignalled = false;
};

enum class EndState {
  kConnected,     // a socket is connected
  kListening,     // server instance, no client, nobody waiting (counts as listening)
  kConnecting,    // server instance, PipeConnectStart outstanding (counts as listening)
  kDisconnected,  // server instance after PipeDisconnect (not listening)
};

// The watch a waiting read arms on its completion event (PipeReadInWaits):
// a waiter polls fd (a duplicate of the connected socket, so it stays valid
// however the end changes) and Step moves the read on under the end's lock.
// Lock order: lock, then the end's lock, then the event's watchLock.
struct PipeReadWatch final : EventWatch {
  explicit PipeReadWatch(PipeEnd* aEnd, int aFd) : end(aEnd) { fd = aFd; }
  ~PipeReadWatch() override;
  bool Step(bool aTakeSignal) override;

  std::mutex lock;
  PipeEnd* end;  // guarded by lock; cleared by PipeClose before the end is freed
};

}  // namespace posix

struct PipeEnd {
  PipeEnd() = default;
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;

  // Set before the I/O thread starts, then read-only.
  bool server = false;
  uint32_t access = kPipeAccessReadWrite;
  bool messageMode = true;
  int wakeFd = -1;  // eventfd: the owner has changed something for the I/O thread
  std::shared_ptr<posix::PipeListener> listener;  // server instances only
  std::thread io;

  std::mutex lock;
  std::condition_variable opEnded;  // an operation became kDone (lock)

  // Everything below is guarded by `lock`; the owner's calls and the I/O
  // thread both touch it. Only the I/O thread closes sockets while it runs
  // (it may be polling them); others retire them.
  posix::EndState state = posix::EndState::kDisconnected;
  int sock = -1;
  std::vector<int> retired;  // shut down, waiting for the I/O thread to close
  bool stopping = false;
  posix::PipeOp read;
  posix::PipeOp write;
  posix::PipeOp connect;

  // The incoming message: the 4-byte length, then the body, which is gathered
  // here whole (growing only with what arrived) before a read is completed.
  uint8_t header[4] = {};
  uint32_t headerHave = 0;
  bool haveLength = false;
  uint32_t length = 0;
  uint32_t have = 0;       // body bytes received
  uint32_t delivered = 0;  // body bytes handed to reads (after kErrorMoreData)
  posix::MessageBuffer message;
  uint64_t memoryPeak = 0;  // of `message`: the part that grows with what a peer sends
  // Bytes taken off the socket but not yet part of a message: one recv takes
  // whatever the socket holds (up to the inbox's fixed size), so a small
  // message, or several, cost one call. [inboxBegin, inboxEnd) is unread.
  posix::MessageBuffer inbox;
  uint32_t inboxBegin = 0;
  uint32_t inboxEnd = 0;
  // The last recv came back short: the socket was empty then. No recv is
  // tried again until a poll() reports the socket readable (the waiters' read
  // watch or the I/O thread clear it), which saves the call that would only
  // say "would block".
  bool inputDrained = false;
  uint32_t readFailure = 0;  // sticky: the stream cannot be read any more
  // The I/O thread's current poll() watches the socket for input. While it
  // does, a read that must wait needs no wake-up of the I/O thread.
  bool pollingInput = false;
  // PipeReadInWaits: reads are moved on by the waiters on their event; the
  // I/O thread never watches the socket for input.
  bool readsInWaits = false;
  // PipeQuietCompletions: a Start that completes at once leaves its event alone.
  bool quietCompletions = false;
  // The connected socket's read watch (made by the first read that waits;
  // retired with the socket). A waiter may still hold a retired one for a
  // moment: PipeClose cuts every one still alive off the end.
  std::shared_ptr<posix::PipeReadWatch> readWatch;
  std::vector<std::weak_ptr<posix::PipeReadWatch>> retiredWatches;

  // The outgoing message of write: its length prefix and how far it went.
  uint8_t sendHeader[4] = {};
  uint64_t sent = 0;  // of 4 + write.size
  uint32_t writeFailure = 0;  // sticky: the stream cannot be written any more
};

namespace posix {

// Starts the I/O thread of a new end (sock / state already set). False when
// the thread or its wake-up fd could not be made.
bool StartPipeEnd(PipeEnd* aPipe);
// Joins the I/O thread (PipeClose has stopped it), closes the fds, frees.
void FreePipeEnd(PipeEnd* aPipe);
// Wakes the I/O thread to look at the end again.
void WakePipeEnd(PipeEnd* aPipe);

// The rest runs under aPipe->lock.
// Finishes aOp with aResult and signals its event (unless aSignal is false:
// a Start completing at once for an owner that asked for quiet completions).
void CompleteOp(PipeEnd* aPipe, PipeOp& aOp, PipeIoResult aResult, bool aSignal = true);
// The outcome of aOp (waiting for it with aWait, which releases the lock held
// by aGuard meanwhile); marks a finished operation collected.
PipeIoResult CollectOp(PipeEnd* aPipe, std::unique_lock<std::mutex>& aGuard, PipeOp& aOp, bool aWait);
// Forgets any half message and the sticky failures (a new connection).
void ResetStream(PipeEnd* aPipe);
// Ends the connected socket (the peer sees a broken pipe) and resets the stream.
void DropConnection(PipeEnd* aPipe);
// Server instance in kConnecting: takes a waiting client if there is one.
// kErrorSuccess (now kConnected), kErrorIoPending (nobody yet) or a failure
// (back to kListening). Does not complete the connect operation.
uint32_t TryAccept(PipeEnd* aPipe);

}  // namespace posix
}  // namespace platform
