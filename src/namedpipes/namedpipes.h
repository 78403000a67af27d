// One end of a message-mode named pipe with overlapped I/O: one outstanding
// read and one outstanding write, each with its own completion event, so that
// the owner can wait for both together with its own wake-up events in one
// wait. A read returns one whole message however large: when the message does
// not fit the requested size, UpdateReadResult fetches the rest at once
// (ReadMoreData) into the same, grown buffer.
//
// Threads: every read, write and the disconnect of one socket come from one
// thread, the one that issued the first read (pending overlapped I/O can only be
// cancelled by the thread that issued it); this is asserted. The status
// objects have no locks: they are touched by that thread only. The one
// exception, where the platform allows it (AllowWritesFromAnyThread): writes
// from any thread, which the owner then serialises with one lock of its own
// around every write, its collection and the disconnect.
//
// Read buffers come from std::malloc (the packet allocator of the command
// layer), so a buffer taken over with GetBuffer can become a command without
// a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pipe.h"
#include "threading/synchronisation.h"
#include "utils/exceptions.h"

enum class TNamedPipeSocketStatus : uint8_t {
  ssIdle = 0,
  ssReady = 1,
  ssBusy = 2,
  ssError = 3,
};

ZVF_DECLARE_EXCEPTION(ENamedPipeSocketException, Exception);
ZVF_DECLARE_EXCEPTION(ENamedPipeNotConnected, ENamedPipeSocketException);

// The largest message a socket accepts in total (1 GiB): a longer one fails
// its read, and the owner ends the connection.
inline constexpr uint32_t kNamedPipeMaxMessageSize = 1u << 30;

// Received messages up to this size are copied out of the read buffer, which
// the socket then keeps; larger ones take the read buffer with them.
inline constexpr uint32_t kReadCopyLimit = 64u << 10;

// ---------------------------------------------------------------------------
// The state of one direction (read or write) of a socket.
class TNamedPipeRWStatus : public TObjectEx {
  ZVF_OBJECT("TNamedPipeRWStatus", Exception)
 public:
  TNamedPipeRWStatus();
  // Frees the buffer if owned (the event goes with the member).
  ~TNamedPipeRWStatus() override;

  // Frees the previous buffer if owned, stores the new one and the ownership
  // flag, returns the buffer. A null buffer raises "Buffer (SetBuffer) is nil
  // while expecting %d bytes!".
  void* SetBuffer(void* aBuffer, uint32_t aBufferSize, bool aOwns);
  // Hands out buffer and size; with aTakeOwnership the status forgets the
  // buffer and the caller frees it (std::free). No buffer raises "Buffer
  // (GetBuffer) is nil while expecting %d bytes!" with aBufferSize's value.
  void GetBuffer(void*& aBuffer, uint32_t& aBufferSize, bool aTakeOwnership);

  void* Buffer() const noexcept { return fBuffer; }
  uint32_t BufferSize() const noexcept { return fBufferSize; }
  bool OwnsBuffer() const noexcept { return fOwnsBuffer; }
  uint32_t BytesTransferred() const noexcept { return fBytesTransferred; }
  bool Result() const noexcept { return fResult; }
  // The platform error of the operation's failure (kErrorSuccess while none
  // is known: running, succeeded, or nothing started yet).
  uint32_t Error() const noexcept { return fError; }
  TNamedPipeSocketStatus Status() const noexcept { return fStatus; }
  // Idle or ready: a new operation may start.
  bool CanStart() const noexcept {
    return fStatus == TNamedPipeSocketStatus::ssIdle || fStatus == TNamedPipeSocketStatus::ssReady;
  }
  TEventObject& OpCompleted() noexcept { return fOpCompleted; }

 private:
  friend class TNamedPipeSocket;

  // All fields: the socket's I/O thread only.
  void* fBuffer = nullptr;
  uint32_t fBufferSize = 0;
  bool fOwnsBuffer = false;
  uint32_t fBytesTransferred = 0;
  TEventObject fOpCompleted;  // "TNamedPipeRWStatus.fOpCompleted", auto reset
  bool fResult = false;
  uint32_t fError = 0;  // platform::kErrorSuccess
  TNamedPipeSocketStatus fStatus = TNamedPipeSocketStatus::ssIdle;
};

// ---------------------------------------------------------------------------
class TNamedPipeSocket : public TObjectEx {
  ZVF_OBJECT("TNamedPipeSocket", Exception)
  ZVF_LOG_TAG("PipeSocket")
 public:
  // Not connected.
  TNamedPipeSocket();
  // Takes over an end that is already connected (a server instance whose
  // client has arrived). Null gives an unconnected socket.
  explicit TNamedPipeSocket(platform::PipeEnd* aConnectedEnd);
  // Still connected: logs "Socket has not been disconnected yet!" and closes
  // the pipe (from whatever thread destroys it).
  ~TNamedPipeSocket() override;

  bool Connected() const noexcept { return fHandle != nullptr; }

  // From now on an operation that ends at once is reported by ReadNP or
  // WriteNP returning true, and its event is not signalled: the owner calls
  // UpdateReadResult / UpdateWriteResult straight away. Saves the owner a
  // round through its wait per message. Before the first I/O (a socket that
  // connects later gets it with its connection).
  void SetDirectCompletion();
  bool DirectCompletion() const noexcept { return fDirectCompletion; }
  // Where platform::kPipeWritesFromAnyThread: WriteNP, UpdateWriteResult and
  // the write status may be used from any thread, under the owner's lock
  // (which Disconnect must hold too). False where the platform refuses.
  bool AllowWritesFromAnyThread() noexcept;

  // Starts a read of up to aSize bytes into a buffer owned by the read
  // status. The buffer is new, or the one a previous read of the same size
  // kept (see UpdateReadResult): a buffer handed over is never used again.
  // True (direct completion only): the read has ended already, successfully
  // or not, and no event follows; false: the event tells when it ends.
  bool ReadNP(uint32_t aSize);
  // Starts a write of aSize bytes from aBuffer (not copied, not owned). The
  // result as for ReadNP.
  bool WriteNP(const void* aBuffer, uint32_t aSize);
  // Collect the outcome after the direction's event was signalled. A call
  // whose operation has not ended yet leaves the status busy. A message of
  // at most kReadCopyLimit bytes that arrived in a larger buffer is copied
  // into a block of its own size, and the socket keeps the read buffer for
  // its next read (no fresh read-sized block per small message); a larger
  // one is handed over in its buffer, shrunk to the message.
  void UpdateReadResult();
  void UpdateWriteResult();
  // Cancels pending I/O and closes the pipe; only the thread that did I/O on
  // the socket may do this.
  void Disconnect();

  TNamedPipeRWStatus& ReadStatus() noexcept { return fReadStatus; }
  TNamedPipeRWStatus& WriteStatus() noexcept { return fWriteStatus; }
  // The system error text of the last failure (either direction).
  std::string SocketError() const;
  uint32_t ActiveThreadId() const noexcept { return fActiveThreadId; }
  // The platform end (null when not connected).
  platform::PipeEnd* Handle() const noexcept { return fHandle; }
  // The process id of the other side, 0 when unknown.
  uint32_t PeerProcessId() const;

  // The largest message accepted in total (kNamedPipeMaxMessageSize unless
  // lowered, which tests do to reach the limit with little memory).
  uint32_t MaxMessageSize() const noexcept { return fMaxMessageSize; }
  void SetMaxMessageSize(uint32_t aSize) noexcept { fMaxMessageSize = aSize; }

 protected:
  // Connecting subclasses hand over their freshly opened end.
  void Attach(platform::PipeEnd* aEnd) noexcept;

 private:
  void CheckIo(TNamedPipeRWStatus& aStatus, const char* aNotIdleMessage);
  // An operation that ended before it was under way (already failed): true
  // with direct completion, else its event is signalled and false.
  bool EndedAtOnce(TNamedPipeRWStatus& aStatus);
  void ReadMoreData();
  // A failure of a direction: error text kept, status ssError.
  void Fail(TNamedPipeRWStatus& aStatus, uint32_t aError);
  void SetSocketError(std::string aText);
  void Close() noexcept;
  // Moves the message out of the read buffer (copy or shrink, see
  // UpdateReadResult).
  void HandOverReadBuffer();

  // All fields: the I/O thread only (fActiveThreadId once it is set), but
  // with writes from any thread fWriteStatus is the owner's write lock's, and
  // fHandle changes (Close) only under that lock too.
  platform::PipeEnd* fHandle = nullptr;  // the pipe; null when not connected
  TNamedPipeRWStatus fReadStatus;        // its event is the read's completion event
  TNamedPipeRWStatus fWriteStatus;       // its event is the write's completion event
  mutable std::mutex fErrorLock;
  std::string fSocketError;              // system error text of the last failure (fErrorLock)
  uint32_t fActiveThreadId = 0;          // thread of the first read (or write); 0 until then
  bool fWritesFromAnyThread = false;     // set before I/O, then read-only
  uint32_t fMaxMessageSize = kNamedPipeMaxMessageSize;
  bool fDirectCompletion = false;  // SetDirectCompletion
  // The read buffer kept after a small message was copied out of it; owned
  // by the socket until the next ReadNP of the same size takes it.
  void* fSpareReadBuffer = nullptr;
  uint32_t fSpareReadSize = 0;
};

// ---------------------------------------------------------------------------
enum class TPipeBlockingMode : uint8_t { pbmBlocking = 0, pbmNonBlocking = 1 };
enum class TPipeOpMode : uint8_t { pomAsynchronous = 0, pomSynchronous = 1 };
enum class TPipeMode : uint8_t { pmMessage = 0, pmByte = 1 };

// Access set: 1 read, 2 write, 3 read and write.
inline constexpr uint32_t kPipeConfigAccessRead = 1;
inline constexpr uint32_t kPipeConfigAccessWrite = 2;
inline constexpr uint32_t kPipeConfigAccessReadWrite = 3;

// How a client socket opens its pipe. Only fAccess and fReadMode are used by
// the client; the rest travels with the configuration.
class TNamedPipeConfig : public TObjectEx {
  ZVF_OBJECT("TNamedPipeConfig", Exception)
 public:
  TNamedPipeConfig() = default;
  // Copies all eight values.
  void Assign(const TNamedPipeConfig& aSource) noexcept;

  uint32_t fAccess = kPipeConfigAccessReadWrite;
  TPipeBlockingMode fBlockMode = TPipeBlockingMode::pbmBlocking;
  uint32_t fDefaultWait = 0;
  TPipeOpMode fOpMode = TPipeOpMode::pomAsynchronous;
  TPipeMode fReadMode = TPipeMode::pmMessage;
  uint32_t fReadSize = 0;
  TPipeMode fWriteMode = TPipeMode::pmMessage;
  uint32_t fWriteSize = 0;
};

// What opens a client end (platform::PipeOpen's shape).
using TPipeOpener = platform::PipeOpenResult (*)(const std::u16string& aPath, const platform::PipeClientOptions& aOptions);

// ---------------------------------------------------------------------------
// The client side: opens an existing pipe that a server created.
class TNamedPipeClientSocket : public TNamedPipeSocket {
  ZVF_OBJECT("TNamedPipeClientSocket", Exception)
 public:
  TNamedPipeClientSocket() = default;

  // Opens "\\.\pipe\" + aName on the local machine. False when the pipe
  // cannot be opened (missing, busy, denied); raises when already connected,
  // when aName is empty or holds a backslash, and when the pipe opened but
  // its message read mode could not be set ("Connect: Failed to set pipe read
  // mode: <system error text>"; the pipe is closed again).
  bool Connect(const std::u16string& aName);

  // Test seam, process-wide: replaces what opens the pipe (null restores
  // platform::PipeOpen) so a test can make setting the read mode fail; returns
  // the one it replaced.
  static TPipeOpener SetPipeOpenerForTests(TPipeOpener aOpener) noexcept;

  const std::u16string& PipeName() const noexcept { return fPipeName; }
  TNamedPipeConfig& Config() noexcept { return fConfig; }
  // The platform error of the last failed open (kErrorSuccess after success).
  uint32_t LastOpenError() const noexcept { return fLastOpenError; }

 private:
  std::u16string fPipeName;  // the full path last opened
  TNamedPipeConfig fConfig;
  uint32_t fLastOpenError = 0;
};
