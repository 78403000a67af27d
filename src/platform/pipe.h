// Message-mode named pipes with overlapped I/O: the platform half of the
// library's transport.
//
// A PipeEnd is one end of one pipe connection: a client end opened with
// PipeOpen, or a server instance made with PipeCreateInstance. Each end has at
// most one outstanding read, one outstanding write and (server instances) one
// outstanding connect. Every operation gets its own completion event from the
// caller (an event of platform::EventCreate), so one thread can wait for "read
// done", "write done" and its own wake-up events in one platform::WaitAny.
//
// Windows: the real named pipe "\\.\pipe\NAME" with OVERLAPPED I/O.
// POSIX: the Unix stream socket <runtime>/pipe/NAME. Message mode is emulated
// on the wire: every message is a 4-byte little-endian length followed by that
// many bytes (outside peers speak this framing too). Each end runs one small
// I/O thread that moves bytes while the owner is busy elsewhere, as the kernel
// does for overlapped I/O on Windows.
//
// The overlapped contract (both platforms):
//  - A Start function returns kErrorIoPending, or kErrorSuccess / kErrorMoreData
//    when the operation completed at once. In those three cases the operation
//    is outstanding until its result is collected: its event is (or will be)
//    signalled, and the matching Result function returns the outcome. Start
//    resets the event first, as ReadFile does.
//  - Any other code from a Start function means nothing was started and the
//    event is not signalled.
//  - Result(aWait = false) gives kErrorIoIncomplete while the operation runs;
//    Result(aWait = true) blocks until it ends. Collecting again returns the
//    last outcome again.
//  - The caller's buffer and event belong to the operation until its result
//    was collected, it was cancelled and collected, or the end was closed.
//    An event serves one operation at a time and nothing else signals it.
//
// Threads: calls on one end must not overlap (the owner serialises them; in
// the library one socket thread does all I/O of an end), except where
// kPipeWritesFromAnyThread allows: then the write calls (serialised among
// themselves and with PipeClose by the owner) may overlap the read calls of
// another thread. Different ends are independent. PipeClose may be called with operations outstanding: it
// cancels them, waits until the system has let go of the buffers and events,
// and only then frees the end.
//
// Errors are Win32 codes on both platforms (platform::ErrorText gives texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform {

// ---------------------------------------------------------------------------
// Error codes (Win32 values) of the pipe functions.
inline constexpr uint32_t kErrorInvalidFunction = 1;       // not possible on this kind of end
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorInvalidData = 13;           // POSIX: a peer announced a message above kPipeMaxMessageSize
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBrokenPipe = 109;           // the peer closed its end
inline constexpr uint32_t kErrorSemTimeout = 121;           // PipeWaitForInstance timed out
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorBusy = 170;                 // an operation of that kind is already outstanding
inline constexpr uint32_t kErrorFilenameTooLong = 206;
inline constexpr uint32_t kErrorPipeBusy = 231;             // all pipe instances are busy
inline constexpr uint32_t kErrorNoData = 232;               // write: the pipe is being closed
inline constexpr uint32_t kErrorPipeNotConnected = 233;
inline constexpr uint32_t kErrorPipeConnected = 535;
inline constexpr uint32_t kErrorPipeListening = 536;        // server instance has no client yet
inline constexpr uint32_t kErrorOperationAborted = 995;     // cancelled, or the end was closed
inline constexpr uint32_t kErrorIoIncomplete = 996;
inline constexpr uint32_t kErrorIoPending = 997;

// The largest message a POSIX end accepts from a peer (1 GiB). A longer
// announcement fails the read with kErrorInvalidData before anything is
// allocated; the connection is of no further use. Writes above it are refused
// with kErrorInvalidParameter so that our own peers never see one.
inline constexpr uint32_t kPipeMaxMessageSize = 1u << 30;

// Access wanted when opening a client end (bit set; the values of the
// library's pipe configuration).
inline constexpr uint32_t kPipeAccessRead = 1;
inline constexpr uint32_t kPipeAccessWrite = 2;
inline constexpr uint32_t kPipeAccessReadWrite = 3;

// PipeWaitForInstance time-outs (NMPWAIT_*). The default wait is the server's
// on Windows and 50 ms on POSIX.
inline constexpr uint32_t kPipeWaitDefault = 0;
inline constexpr uint32_t kPipeWaitForever = 0xFFFFFFFF;

// The most instances one pipe name can have; also "no limit" (255).
inline constexpr uint32_t kPipeUnlimitedInstances = 255;

// Whether a write may be started (and collected) by any thread while another
// thread reads. POSIX: yes, an end has its own lock. Windows: no, a thread
// that ends takes its pending overlapped writes with it, so only a thread
// that lives as long as the end may start them.
#ifdef _WIN32
inline constexpr bool kPipeWritesFromAnyThread = false;
#else
inline constexpr bool kPipeWritesFromAnyThread = true;
#endif

// One end of a pipe connection; opaque.
struct PipeEnd;

struct PipeOpenResult {
  PipeEnd* pipe = nullptr;
  uint32_t error = kErrorSuccess;
  // PipeOpen: the pipe was opened but its message read mode could not be set
  // (error says why); the handle is closed again and pipe is null.
  bool readModeFailed = false;
};

struct PipeIoResult {
  uint32_t error = kErrorSuccess;  // kErrorSuccess, kErrorMoreData, kErrorIoIncomplete or a failure
  uint32_t bytes = 0;              // bytes moved by this operation
};

struct PipePeekResult {
  uint32_t error = kErrorSuccess;
  // Bytes waiting to be read. POSIX: message bytes held by the end plus the
  // raw bytes (length prefixes included) still in the socket.
  uint32_t bytesAvailable = 0;
  // Bytes left of the message at the head: after a read that ended with
  // kErrorMoreData, exactly the rest of that message. POSIX counts only bytes
  // that have arrived, so this never reports what a peer merely announced.
  uint32_t bytesLeftThisMessage = 0;
};

// ---------------------------------------------------------------------------
// Client ends.

struct PipeClientOptions {
  uint32_t access = kPipeAccessReadWrite;  // kPipeAccess* bits
  // Message read mode: a read returns one message, or kErrorMoreData with the
  // part that fits. Off: byte read mode (reads do not report boundaries).
  bool messageReadMode = true;
};

// Opens the existing pipe aPath ("\\.\pipe\NAME") for overlapped I/O. On
// Windows the server gets identification rights only (it cannot act as the
// user). Errors: kErrorFileNotFound (no such pipe), kErrorPipeBusy (all
// instances busy: PipeWaitForInstance, then open again), kErrorAccessDenied,
// kErrorInvalidName, kErrorFilenameTooLong, ...
PipeOpenResult PipeOpen(const std::u16string& aPath, const PipeClientOptions& aOptions = {});

// Waits until an instance of the pipe aPath can take a client (WaitNamedPipeW).
// kErrorSuccess: open now (another client may still win the race);
// kErrorFileNotFound: no server has the pipe; kErrorSemTimeout: no instance
// became free in time. POSIX: woken by the pipe directory changing (inotify);
// a server that died while every instance was busy is noticed within a second.
uint32_t PipeWaitForInstance(const std::u16string& aPath, uint32_t aTimeoutMs);

// The process id of the other side: on a client end the server's process
// (GetNamedPipeServerProcessId), on a server end the connected client's.
struct PipeProcessIdResult {
  uint32_t error = kErrorSuccess;
  uint32_t processId = 0;
};
PipeProcessIdResult PipePeerProcessId(PipeEnd* aPipe);

// ---------------------------------------------------------------------------
// Server instances.

struct PipeServerOptions {
  uint32_t maxInstances = kPipeUnlimitedInstances;  // 1..255
  uint32_t outBufferSize = 0x10000;                  // advisory sizes of the system buffers
  uint32_t inBufferSize = 0x10000;
  uint32_t defaultTimeoutMs = 50;  // what a client's kPipeWaitDefault means (Windows)
  // Fail with kErrorAccessDenied when the pipe exists already (in any process).
  bool firstInstance = false;
};

// Creates one more instance of the message-mode pipe aPath ("\\.\pipe\NAME"),
// local clients only. An instance is ready for a client at once; PipeConnectStart
// waits for one. Errors: kErrorPipeBusy (maxInstances reached),
// kErrorAccessDenied (firstInstance and the pipe exists; POSIX: another process
// serves the name), kErrorInvalidName, kErrorInvalidParameter, ...
PipeOpenResult PipeCreateInstance(const std::u16string& aPath, const PipeServerOptions& aOptions);

// Waits for a client on a server instance (ConnectNamedPipe). A client that
// came before the call completes it at once (kErrorSuccess, event signalled).
uint32_t PipeConnectStart(PipeEnd* aPipe, Handle aEvent);
// kErrorSuccess once a client is connected.
PipeIoResult PipeConnectResult(PipeEnd* aPipe, bool aWait);

// Ends the connection of a server instance (DisconnectNamedPipe): outstanding
// operations end with kErrorOperationAborted (collect them as usual), data the
// client has not read is dropped, and the client sees a broken pipe. The
// instance can then wait for the next client with PipeConnectStart.
// kErrorInvalidFunction on a client end.
uint32_t PipeDisconnect(PipeEnd* aPipe);

// ---------------------------------------------------------------------------
// Overlapped I/O on either end.

// Starts reading one message into aBuffer (aSize bytes). The result is
// kErrorSuccess with the whole message, or kErrorMoreData with the aSize bytes
// that fit; the rest of that message then comes with the following reads
// (PipePeek tells how much is left). Failures: kErrorBrokenPipe (the peer
// closed, also in the middle of a message), kErrorInvalidData (POSIX: the peer
// announced an oversized message), kErrorPipeNotConnected, kErrorPipeListening,
// kErrorOperationAborted (cancelled), ...
uint32_t PipeReadStart(PipeEnd* aPipe, void* aBuffer, uint32_t aSize, Handle aEvent);
PipeIoResult PipeReadResult(PipeEnd* aPipe, bool aWait);

// Starts writing aBuffer (aSize bytes) as one message. The buffer is not
// copied. Failures: kErrorNoData (the peer closed), kErrorBrokenPipe, ...
uint32_t PipeWriteStart(PipeEnd* aPipe, const void* aBuffer, uint32_t aSize, Handle aEvent);
PipeIoResult PipeWriteResult(PipeEnd* aPipe, bool aWait);

// From now on a read of this end that has to wait is moved on by the thread
// that waits for its completion event (WaitOne/WaitAny, also with a zero
// time-out), not by a helper thread, so an arriving message wakes that thread
// itself. Only for an end whose reads are started and waited for by one
// thread; WaitAll on the event does not move a read on. PipeReadResult with
// aWait still works. Windows: nothing to do (the kernel signals the event).
void PipeReadInWaits(PipeEnd* aPipe);

// From now on a read or write whose Start completes at once (kErrorSuccess or
// kErrorMoreData) does not signal its event: the owner collects the result
// straight away instead of waiting for it, which saves a wake-up of its own
// thread per operation. Operations that end later signal as before. POSIX:
// a Start then resets only an event this end signalled since it last reset it
// (an event serves one end's operation and nothing else signals it).
void PipeQuietCompletions(PipeEnd* aPipe);

// Cancels every outstanding operation of the end, whatever thread started it
// (CancelIoEx). Each ends with kErrorOperationAborted unless it had completed
// already; collect the results as usual. A read that is cancelled loses no
// data. POSIX: a write cancelled after part of its message went out leaves the
// stream unusable for writing (later writes fail with kErrorNoData) because
// the peer could not find the next message boundary.
uint32_t PipeCancelIo(PipeEnd* aPipe);

// What is waiting to be read, without removing it (PeekNamedPipe).
PipePeekResult PipePeek(PipeEnd* aPipe);

// Cancels what is outstanding, waits until the system no longer uses the
// buffers and events of those operations, closes the end and frees it. After
// it returns nothing touches those buffers or events again. Null is ignored.
void PipeClose(PipeEnd* aPipe);

// The most memory the end has held at one time for incoming message data that
// was not yet handed to a read (POSIX; 0 on Windows, where the system holds
// it). For diagnostics: it shows that what a peer announces is not what we
// reserve.
uint64_t PipeReceiveMemoryPeak(PipeEnd* aPipe);

// ---------------------------------------------------------------------------
// The bare wire, for tools that speak the framing themselves: tests that feed
// a server malformed input, and the benchmarks' raw socket baseline.
// POSIX: a blocking Unix stream socket connected to the pipe's socket, with no
// framing added. Windows: kErrorNotSupported.
struct PipeRawStream;

struct PipeRawOpenResult {
  PipeRawStream* stream = nullptr;
  uint32_t error = kErrorSuccess;
};
PipeRawOpenResult PipeRawConnect(const std::u16string& aPath);
// Sends all aSize bytes (blocking).
uint32_t PipeRawSend(PipeRawStream* aStream, const void* aData, size_t aSize);
// Receives up to aSize bytes (blocking until at least one byte arrived);
// *aReceived is 0 when the peer closed.
uint32_t PipeRawReceive(PipeRawStream* aStream, void* aData, size_t aSize, size_t* aReceived);
void PipeRawClose(PipeRawStream* aStream);
// Two raw streams connected to each other inside this process, for a
// baseline that needs no server (POSIX: a Unix socket pair). Windows:
// kErrorNotSupported.
uint32_t PipeRawPair(PipeRawStream** aFirst, PipeRawStream** aSecond);

}  // namespace platform
