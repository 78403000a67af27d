// Overlapped message I/O on a POSIX pipe end.
//
// The wire: every message is a 4-byte little-endian length, then the bytes.
// Reads gather one whole message in the end's own buffer (which grows only
// with bytes that really arrived, never from the announced length) and then
// copy what fits into the caller's buffer; the rest waits for the next reads.
// Writes go straight from the caller's buffer. Both are tried at once on the
// calling thread; whatever would block is finished by the end's I/O thread,
// which sleeps in poll() until the socket or the owner needs it.
//
// The I/O thread gathers the next message even before a read asks for it
// (one message at most: it stops watching the socket once a whole message is
// held, so a fast peer is held back by the socket as before). A read then
// usually completes at once on the caller's thread, and a read that must wait
// finds the I/O thread already watching the socket: no wake-up per read.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "platform/posix/pipe_end.h"

namespace platform {
namespace posix {

MessageBuffer::~MessageBuffer() { std::free(fData); }

bool MessageBuffer::Reserve(uint32_t aCapacity) {
  if (aCapacity <= fCapacity) return true;
  void* grown = std::realloc(fData, aCapacity);
  if (grown == nullptr) return false;
  fData = static_cast<uint8_t*>(grown);
  fCapacity = aCapacity;
  return true;
}

void MessageBuffer::Release() {
  std::free(fData);
  fData = nullptr;
  fCapacity = 0;
}

namespace {

// The first piece of a message body we make room for, and the most we keep
// between messages.
constexpr uint32_t kFirstChunk = 64 * 1024;
constexpr uint32_t kKeptCapacity = 1024 * 1024;
// What one recv asks for when no large body is under way.
constexpr uint32_t kInboxSize = 64 * 1024;

uint32_t ReadLe32(const uint8_t* aBytes) {
  return static_cast<uint32_t>(aBytes[0]) | (static_cast<uint32_t>(aBytes[1]) << 8) |
         (static_cast<uint32_t>(aBytes[2]) << 16) | (static_cast<uint32_t>(aBytes[3]) << 24);
}

void WriteLe32(uint8_t* aBytes, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aBytes[i] = static_cast<uint8_t>(aValue >> (8 * i));
}

// Forgets the current message (delivered or broken).
void ResetMessage(PipeEnd* aPipe) {
  aPipe->headerHave = 0;
  aPipe->haveLength = false;
  aPipe->length = 0;
  aPipe->have = 0;
  aPipe->delivered = 0;
  if (aPipe->message.Capacity() > kKeptCapacity) aPipe->message.Release();
}

// Forgets what was received ahead of the current message.
void ResetInbox(PipeEnd* aPipe) {
  aPipe->inbox.Release();
  aPipe->inboxBegin = 0;
  aPipe->inboxEnd = 0;
  aPipe->inputDrained = false;
}

uint32_t FailRead(PipeEnd* aPipe, uint32_t aError) {
  aPipe->readFailure = aError;
  ResetMessage(aPipe);
  aPipe->message.Release();
  ResetInbox(aPipe);
  return aError;
}

// A whole message is held (nothing of it handed out yet, or a part).
bool MessageHeld(const PipeEnd* aPipe) { return aPipe->haveLength && aPipe->have == aPipe->length; }

// Makes room in the message buffer for aMore body bytes beyond what it has:
// at least what arrived, else up to twice what already came (never beyond
// the announced length), so a peer that announces much and sends little
// costs us little. False (and the read failed) when out of memory.
bool ReserveBody(PipeEnd* aPipe, uint32_t aMore) {
  const uint64_t needed = static_cast<uint64_t>(aPipe->have) + aMore;
  if (needed <= aPipe->message.Capacity()) return true;
  const uint64_t doubled = std::max<uint64_t>(kFirstChunk, 2ull * aPipe->message.Capacity());
  const uint64_t capacity = std::max<uint64_t>(needed, std::min<uint64_t>(doubled, aPipe->length));
  if (!aPipe->message.Reserve(static_cast<uint32_t>(capacity))) {
    FailRead(aPipe, kErrorNotEnoughMemory);
    return false;
  }
  aPipe->memoryPeak = std::max<uint64_t>(aPipe->memoryPeak, aPipe->message.Capacity());
  return true;
}

// Moves inbox bytes into the current message until it is whole or the inbox
// is empty. False when the message is refused (sticky read failure set).
bool TakeFromInbox(PipeEnd* aPipe) {
  while (aPipe->inboxBegin < aPipe->inboxEnd && !MessageHeld(aPipe)) {
    const uint8_t* from = aPipe->inbox.Data() + aPipe->inboxBegin;
    const uint32_t available = aPipe->inboxEnd - aPipe->inboxBegin;
    uint32_t take = 0;
    if (!aPipe->haveLength) {
      take = std::min(available, 4 - aPipe->headerHave);
      std::memcpy(aPipe->header + aPipe->headerHave, from, take);
      aPipe->headerHave += take;
      if (aPipe->headerHave == 4) {
        aPipe->length = ReadLe32(aPipe->header);
        // Refused before anything is reserved for it.
        if (aPipe->length > kPipeMaxMessageSize) {
          FailRead(aPipe, kErrorInvalidData);
          return false;
        }
        aPipe->haveLength = true;
      }
    } else {
      take = std::min(available, aPipe->length - aPipe->have);
      if (!ReserveBody(aPipe, take)) return false;
      std::memcpy(aPipe->message.Data() + aPipe->have, from, take);
      aPipe->have += take;
    }
    aPipe->inboxBegin += take;
  }
  return true;
}

// Pulls what the socket has of the current message without blocking.
// kErrorSuccess once the whole message is held, kErrorIoPending when more
// must arrive first, otherwise the (sticky) failure of the read direction.
// Bytes beyond the current message stay in the inbox for the next one.
uint32_t ReceiveStep(PipeEnd* aPipe) {
  if (aPipe->readFailure != 0) return aPipe->readFailure;
  for (;;) {
    if (!TakeFromInbox(aPipe)) return aPipe->readFailure;
    if (MessageHeld(aPipe)) return kErrorSuccess;
    // The inbox is empty now.
    if (aPipe->sock < 0) return kErrorPipeNotConnected;
    if (aPipe->inputDrained) return kErrorIoPending;
    uint8_t* into = nullptr;
    size_t want = 0;
    const bool direct = aPipe->haveLength && aPipe->length - aPipe->have >= kInboxSize;
    if (direct) {
      // A large body goes straight into the message, not through the inbox.
      if (aPipe->have == aPipe->message.Capacity() && !ReserveBody(aPipe, 1)) return aPipe->readFailure;
      into = aPipe->message.Data() + aPipe->have;
      want = std::min(aPipe->message.Capacity(), aPipe->length) - aPipe->have;
    } else {
      if (!aPipe->inbox.Reserve(kInboxSize)) return FailRead(aPipe, kErrorNotEnoughMemory);
      aPipe->inboxBegin = 0;
      aPipe->inboxEnd = 0;
      into = aPipe->inbox.Data();
      want = kInboxSize;
    }
    const ssize_t n = recv(aPipe->sock, into, want, MSG_DONTWAIT);
    if (n > 0) {
      // A short read emptied the socket: the next recv waits for poll().
      if (static_cast<size_t>(n) < want) aPipe->inputDrained = true;
      if (direct) {
        aPipe->have += static_cast<uint32_t>(n);
      } else {
        aPipe->inboxEnd = static_cast<uint32_t>(n);
      }
      continue;
    }
    if (n == 0) return FailRead(aPipe, kErrorBrokenPipe);  // the peer closed, maybe mid-message
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      aPipe->inputDrained = true;
      return kErrorIoPending;
    }
    return FailRead(aPipe, errno == ENOMEM || errno == ENOBUFS ? kErrorNotEnoughMemory : kErrorBrokenPipe);
  }
}

// Hands the held message (or the next part of it) to the outstanding read.
PipeIoResult Deliver(PipeEnd* aPipe) {
  const uint32_t left = aPipe->length - aPipe->delivered;
  const uint32_t n = std::min(aPipe->read.size, left);
  if (n > 0) std::memcpy(aPipe->read.buffer, aPipe->message.Data() + aPipe->delivered, n);
  aPipe->delivered += n;
  if (aPipe->delivered == aPipe->length) {
    ResetMessage(aPipe);
    return {kErrorSuccess, n};
  }
  return {aPipe->messageMode ? kErrorMoreData : kErrorSuccess, n};
}

// Pushes the outgoing message on without blocking: kErrorSuccess when all of
// it went out, kErrorIoPending when the socket is full, else a failure.
uint32_t SendStep(PipeEnd* aPipe) {
  if (aPipe->writeFailure != 0) return aPipe->writeFailure;
  const uint64_t total = 4ull + aPipe->write.size;
  while (aPipe->sent < total) {
    iovec parts[2];
    int count = 0;
    if (aPipe->sent < 4) parts[count++] = {aPipe->sendHeader + aPipe->sent, static_cast<size_t>(4 - aPipe->sent)};
    const uint64_t bodySent = aPipe->sent < 4 ? 0 : aPipe->sent - 4;
    if (bodySent < aPipe->write.size) {
      parts[count++] = {aPipe->write.buffer + bodySent, static_cast<size_t>(aPipe->write.size - bodySent)};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(count);
    const ssize_t n = sendmsg(aPipe->sock, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      aPipe->sent += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return kErrorIoPending;
    // The peer went away (EPIPE, ECONNRESET): Windows says "being closed".
    aPipe->writeFailure = kErrorNoData;
    return aPipe->writeFailure;
  }
  return kErrorSuccess;
}

// The socket should be watched for input: a read waits, or the next message
// is not complete yet (gathered ahead of the read that will want it).
bool WantsInput(const PipeEnd* aPipe) {
  if (aPipe->readsInWaits) return false;  // the waiters watch the socket
  if (aPipe->state != EndState::kConnected || aPipe->sock < 0) return false;
  if ((aPipe->access & kPipeAccessRead) == 0 || aPipe->readFailure != 0) return false;
  return aPipe->read.state == OpState::kRunning || !MessageHeld(aPipe);
}

uint32_t NotConnectedError(const PipeEnd* aPipe) {
  switch (aPipe->state) {
    case EndState::kConnected: return kErrorSuccess;
    case EndState::kListening:
    case EndState::kConnecting: return kErrorPipeListening;
    case EndState::kDisconnected: break;
  }
  return kErrorPipeNotConnected;
}

// Under lock: moves an outstanding read on.
// True when it completed the read (signalling its event only if aSignal).
bool ProgressRead(PipeEnd* aPipe, bool aSignal = true) {
  const uint32_t received = ReceiveStep(aPipe);
  if (received == kErrorSuccess) {
    CompleteOp(aPipe, aPipe->read, Deliver(aPipe), aSignal);
    return true;
  }
  if (received != kErrorIoPending) {
    CompleteOp(aPipe, aPipe->read, {received, 0}, aSignal);
    return true;
  }
  return false;
}

// Under lock, on the I/O thread: moves every outstanding operation on.
void Progress(PipeEnd* aPipe) {
  if (aPipe->state == EndState::kConnecting) {
    const uint32_t accepted = TryAccept(aPipe);
    if (accepted != kErrorIoPending) CompleteOp(aPipe, aPipe->connect, {accepted, 0});
  }
  if (aPipe->state != EndState::kConnected) return;
  if (aPipe->read.state == OpState::kRunning) {
    ProgressRead(aPipe);
  } else if (WantsInput(aPipe)) {
    // Ahead of the next read; a failure stays for that read to report.
    (void)ReceiveStep(aPipe);
  }
  if (aPipe->write.state == OpState::kRunning) {
    const uint32_t sent = SendStep(aPipe);
    if (sent == kErrorSuccess) {
      CompleteOp(aPipe, aPipe->write, {kErrorSuccess, aPipe->write.size});
    } else if (sent != kErrorIoPending) {
      CompleteOp(aPipe, aPipe->write, {sent, 0});
    }
  }
}

// The I/O thread: sleeps in poll() on the wake-up fd plus whatever the
// outstanding operations wait for, and moves them on when that turns ready.
void IoThreadMain(PipeEnd* aPipe) {
  std::unique_lock<std::mutex> guard(aPipe->lock);
  for (;;) {
    for (const int fd : aPipe->retired) close(fd);
    aPipe->retired.clear();
    if (aPipe->stopping) return;
    Progress(aPipe);
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {aPipe->wakeFd, POLLIN, 0};
    if (aPipe->state == EndState::kConnecting) {
      fds[count++] = {ListenerFd(*aPipe->listener), POLLIN, 0};
    }
    aPipe->pollingInput = WantsInput(aPipe);
    int sockIndex = -1;
    const int polledSock = aPipe->sock;
    if (aPipe->state == EndState::kConnected && aPipe->sock >= 0) {
      short events = 0;
      if (aPipe->pollingInput) events |= POLLIN;
      if (aPipe->write.state == OpState::kRunning) events |= POLLOUT;
      if (events != 0) {
        sockIndex = static_cast<int>(count);
        fds[count++] = {aPipe->sock, events, 0};
      }
    }
    guard.unlock();
    // EINTR or not, the loop looks at everything again.
    (void)poll(fds, count, -1);
    if (fds[0].revents & POLLIN) {
      uint64_t value = 0;
      (void)!::read(aPipe->wakeFd, &value, sizeof value);
    }
    guard.lock();
    // Input (or the end of the stream) is there: the next step may recv again.
    // Only for the socket that was polled; a new connection starts undrained.
    if (sockIndex >= 0 && (fds[sockIndex].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && aPipe->sock == polledSock) {
      aPipe->inputDrained = false;
    }
  }
}

// Arms aOp for a new operation (lock held). With quiet completions only an
// event this op signalled is reset: nothing else signals it, and the common
// start after an at-once completion then needs no system call for it.
void ArmOp(const PipeEnd* aPipe, PipeOp& aOp, Handle aEvent, uint8_t* aBuffer, uint32_t aSize) {
  if (!aPipe->quietCompletions || aOp.mayHaveSignalled) {
    EventReset(aEvent);
    aOp.mayHaveSignalled = false;
  }
  aOp.state = OpState::kRunning;
  aOp.event = aEvent;
  aOp.buffer = aBuffer;
  aOp.size = aSize;
  aOp.result = {};
}

// An operation that failed before it was really started: nothing outstanding.
uint32_t Unstarted(PipeOp& aOp, uint32_t aError) {
  aOp.state = OpState::kIdle;
  aOp.buffer = nullptr;
  aOp.event = kNoHandle;
  return aError;
}

// Under lock: arms the connected socket's read watch on the pending read's
// event. False when no watch could be made (the I/O thread then serves).
bool ArmReadWatch(PipeEnd* aPipe) {
  if (!aPipe->readWatch) {
    const int fd = fcntl(aPipe->sock, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    try {
      aPipe->readWatch = std::make_shared<PipeReadWatch>(aPipe, fd);
    } catch (const std::bad_alloc&) {
      close(fd);
      return false;
    }
  }
  EventSetWatch(aPipe->read.event, aPipe->readWatch);
  return true;
}

}  // namespace

PipeReadWatch::~PipeReadWatch() {
  if (fd >= 0) close(fd);
}

bool PipeReadWatch::Step(bool aTakeSignal) {
  std::lock_guard<std::mutex> guard(lock);
  if (end == nullptr) return false;  // closed
  std::lock_guard<std::mutex> endGuard(end->lock);
  // Called because the socket polled readable: recv may find something.
  end->inputDrained = false;
  if (end->read.state != OpState::kRunning) return false;
  // The waiter that steps is the one the event would wake: it takes the
  // completion straight away (no signal written only to be read back).
  return ProgressRead(end, !aTakeSignal) && aTakeSignal;
}

PipeIoResult CollectOp(PipeEnd* aPipe, std::unique_lock<std::mutex>& aGuard, PipeOp& aOp, bool aWait) {
  if (aOp.state == OpState::kRunning) {
    if (!aWait) return {kErrorIoIncomplete, 0};
    aPipe->opEnded.wait(aGuard, [&aOp] { return aOp.state != OpState::kRunning; });
  }
  if (aOp.state == OpState::kDone) {
    aOp.state = OpState::kIdle;
    aOp.buffer = nullptr;
    aOp.event = kNoHandle;
  }
  return aOp.result;
}

void CompleteOp(PipeEnd* aPipe, PipeOp& aOp, PipeIoResult aResult, bool aSignal) {
  aOp.state = OpState::kDone;
  aOp.result = aResult;
  // The waiters stop watching the socket for this read.
  if (&aOp == &aPipe->read && aPipe->readsInWaits) EventSetWatch(aOp.event, nullptr);
  if (aSignal) {
    aOp.mayHaveSignalled = true;
    EventSet(aOp.event);
  }
  aPipe->opEnded.notify_all();
}

void ResetStream(PipeEnd* aPipe) {
  // The next connection's reads get a watch on their own socket.
  if (aPipe->readWatch) {
    std::erase_if(aPipe->retiredWatches, [](const std::weak_ptr<PipeReadWatch>& aOld) { return aOld.expired(); });
    aPipe->retiredWatches.push_back(std::move(aPipe->readWatch));
    aPipe->readWatch.reset();
  }
  ResetMessage(aPipe);
  aPipe->message.Release();
  ResetInbox(aPipe);
  aPipe->readFailure = 0;
  aPipe->writeFailure = 0;
  aPipe->sent = 0;
}

void DropConnection(PipeEnd* aPipe) {
  if (aPipe->sock >= 0) {
    // The peer sees the end of the stream now; the fd itself is closed by the
    // I/O thread, which may be polling it.
    shutdown(aPipe->sock, SHUT_RDWR);
    aPipe->retired.push_back(aPipe->sock);
    aPipe->sock = -1;
  }
  ResetStream(aPipe);
}

void WakePipeEnd(PipeEnd* aPipe) {
  const uint64_t one = 1;
  (void)!write(aPipe->wakeFd, &one, sizeof one);
}

bool StartPipeEnd(PipeEnd* aPipe) {
  aPipe->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (aPipe->wakeFd < 0) return false;
  try {
    aPipe->io = std::thread(IoThreadMain, aPipe);
  } catch (const std::exception&) {
    close(aPipe->wakeFd);
    aPipe->wakeFd = -1;
    return false;
  }
  return true;
}

void FreePipeEnd(PipeEnd* aPipe) {
  if (aPipe->io.joinable()) aPipe->io.join();
  for (const int fd : aPipe->retired) close(fd);
  if (aPipe->sock >= 0) close(aPipe->sock);
  if (aPipe->wakeFd >= 0) close(aPipe->wakeFd);
  delete aPipe;
}

}  // namespace posix

using posix::EndState;
using posix::OpState;

uint32_t PipeReadStart(PipeEnd* aPipe, void* aBuffer, uint32_t aSize, Handle aEvent) {
  std::lock_guard<std::mutex> guard(aPipe->lock);
  if (aPipe->read.state != OpState::kIdle) return kErrorBusy;
  if ((aPipe->access & kPipeAccessRead) == 0) return kErrorAccessDenied;
  if (const uint32_t error = posix::NotConnectedError(aPipe); error != kErrorSuccess) return error;
  if (aPipe->readFailure != 0) return aPipe->readFailure;
  posix::ArmOp(aPipe, aPipe->read, aEvent, static_cast<uint8_t*>(aBuffer), aSize);
  const uint32_t received = posix::ReceiveStep(aPipe);
  if (received == kErrorSuccess) {
    const PipeIoResult result = posix::Deliver(aPipe);
    posix::CompleteOp(aPipe, aPipe->read, result, !aPipe->quietCompletions);
    // The held message is gone: the I/O thread gathers the next one.
    if (!aPipe->pollingInput && posix::WantsInput(aPipe)) posix::WakePipeEnd(aPipe);
    return result.error;
  }
  if (received != kErrorIoPending) return posix::Unstarted(aPipe->read, received);
  if (aPipe->readsInWaits && posix::ArmReadWatch(aPipe)) return kErrorIoPending;
  aPipe->readsInWaits = false;  // no watch: the I/O thread serves this end from now on
  if (!aPipe->pollingInput) posix::WakePipeEnd(aPipe);
  return kErrorIoPending;
}

PipeIoResult PipeReadResult(PipeEnd* aPipe, bool aWait) {
  std::unique_lock<std::mutex> guard(aPipe->lock);
  if (aWait && aPipe->readsInWaits && aPipe->read.state == OpState::kRunning) {
    // Nobody else moves the read on: wait on its event as its owner would
    // (which steps it), then take the signal back off, as GetOverlappedResult
    // does. A completion by PipeCancelIo or PipeClose sets the event too.
    const Handle event = aPipe->read.event;
    guard.unlock();
    (void)WaitOne(event, kInfinite);
    guard.lock();
  }
  return posix::CollectOp(aPipe, guard, aPipe->read, aWait);
}

void PipeReadInWaits(PipeEnd* aPipe) {
  std::lock_guard<std::mutex> guard(aPipe->lock);
  aPipe->readsInWaits = true;
}

void PipeQuietCompletions(PipeEnd* aPipe) {
  std::lock_guard<std::mutex> guard(aPipe->lock);
  aPipe->quietCompletions = true;
}

uint32_t PipeWriteStart(PipeEnd* aPipe, const void* aBuffer, uint32_t aSize, Handle aEvent) {
  std::lock_guard<std::mutex> guard(aPipe->lock);
  if (aPipe->write.state != OpState::kIdle) return kErrorBusy;
  if ((aPipe->access & kPipeAccessWrite) == 0) return kErrorAccessDenied;
  if (const uint32_t error = posix::NotConnectedError(aPipe); error != kErrorSuccess) return error;
  if (aSize > kPipeMaxMessageSize) return kErrorInvalidParameter;
  if (aPipe->writeFailure != 0) return aPipe->writeFailure;
  // The buffer is only read; the op keeps it as a byte pointer either way.
  posix::ArmOp(aPipe, aPipe->write, aEvent, static_cast<uint8_t*>(const_cast<void*>(aBuffer)), aSize);
  posix::WriteLe32(aPipe->sendHeader, aSize);
  aPipe->sent = 0;
  const uint32_t sent = posix::SendStep(aPipe);
  if (sent == kErrorSuccess) {
    posix::CompleteOp(aPipe, aPipe->write, {kErrorSuccess, aSize}, !aPipe->quietCompletions);
    return kErrorSuccess;
  }
  if (sent != kErrorIoPending) return posix::Unstarted(aPipe->write, sent);
  posix::WakePipeEnd(aPipe);
  return kErrorIoPending;
}

PipeIoResult PipeWriteResult(PipeEnd* aPipe, bool aWait) {
  std::unique_lock<std::mutex> guard(aPipe->lock);
  return posix::CollectOp(aPipe, guard, aPipe->write, aWait);
}

uint32_t PipeCancelIo(PipeEnd* aPipe) {
  {
    std::lock_guard<std::mutex> guard(aPipe->lock);
    // A cancelled read keeps what it gathered: the next read goes on with it.
    if (aPipe->read.state == OpState::kRunning) posix::CompleteOp(aPipe, aPipe->read, {kErrorOperationAborted, 0});
    if (aPipe->write.state == OpState::kRunning) {
      if (aPipe->sent > 0 && aPipe->writeFailure == 0) {
        // Half a message is on the wire and the rest is no longer ours to
        // send: end the stream so the peer sees a clean break.
        aPipe->writeFailure = kErrorNoData;
        shutdown(aPipe->sock, SHUT_WR);
      }
      posix::CompleteOp(aPipe, aPipe->write, {kErrorOperationAborted, 0});
    }
    if (aPipe->connect.state == OpState::kRunning) {
      posix::CompleteOp(aPipe, aPipe->connect, {kErrorOperationAborted, 0});
      aPipe->state = EndState::kListening;  // still takes a client
    }
  }
  posix::WakePipeEnd(aPipe);
  return kErrorSuccess;
}

PipePeekResult PipePeek(PipeEnd* aPipe) {
  PipePeekResult result;
  std::lock_guard<std::mutex> guard(aPipe->lock);
  if (const uint32_t error = posix::NotConnectedError(aPipe); error != kErrorSuccess) {
    result.error = error;
    return result;
  }
  if (aPipe->readFailure != 0) {
    result.error = aPipe->readFailure;
    return result;
  }
  int queuedBytes = 0;
  if (ioctl(aPipe->sock, FIONREAD, &queuedBytes) != 0 || queuedBytes < 0) queuedBytes = 0;
  // What arrived but is not part of the current message yet: the inbox, then
  // the socket.
  const uint32_t inboxed = aPipe->inboxEnd - aPipe->inboxBegin;
  const uint64_t queued = static_cast<uint64_t>(queuedBytes) + inboxed;
  uint64_t held = 0;
  uint64_t left = 0;
  if (aPipe->haveLength) {
    held = aPipe->have - aPipe->delivered;
    left = held + std::min<uint64_t>(queued, aPipe->length - aPipe->have);
  } else {
    // Look at the next length prefix without taking it; count only the part
    // of that message which is already here.
    uint8_t header[4];
    std::memcpy(header, aPipe->header, aPipe->headerHave);
    size_t got = aPipe->headerHave;
    const size_t fromInbox = std::min<size_t>(4 - got, inboxed);
    if (fromInbox > 0) std::memcpy(header + got, aPipe->inbox.Data() + aPipe->inboxBegin, fromInbox);
    got += fromInbox;
    const size_t need = 4 - got;
    if (need == 0 || recv(aPipe->sock, header + got, need, MSG_PEEK | MSG_DONTWAIT) == static_cast<ssize_t>(need)) {
      left = std::min<uint64_t>(posix::ReadLe32(header), queued - (4 - aPipe->headerHave));
    }
  }
  result.bytesAvailable = static_cast<uint32_t>(std::min<uint64_t>(held + queued, 0xFFFFFFFFu));
  result.bytesLeftThisMessage = static_cast<uint32_t>(std::min<uint64_t>(left, 0xFFFFFFFFu));
  return result;
}

uint64_t PipeReceiveMemoryPeak(PipeEnd* aPipe) {
  std::lock_guard<std::mutex> guard(aPipe->lock);
  return aPipe->memoryPeak;
}

void PipeClose(PipeEnd* aPipe) {
  if (aPipe == nullptr) return;
  bool wasListening = false;
  {
    std::lock_guard<std::mutex> guard(aPipe->lock);
    for (posix::PipeOp* op : {&aPipe->read, &aPipe->write, &aPipe->connect}) {
      if (op->state == OpState::kRunning) posix::CompleteOp(aPipe, *op, {kErrorOperationAborted, 0});
    }
    wasListening = aPipe->state == EndState::kListening || aPipe->state == EndState::kConnecting;
    aPipe->stopping = true;
  }
  posix::WakePipeEnd(aPipe);
  if (aPipe->io.joinable()) aPipe->io.join();
  // A waiter may still hold the read watch: it must not reach the end once
  // it is freed (a step running now is waited for).
  std::vector<std::weak_ptr<posix::PipeReadWatch>> watches;
  {
    std::lock_guard<std::mutex> guard(aPipe->lock);
    watches.swap(aPipe->retiredWatches);
    if (aPipe->readWatch) watches.push_back(std::move(aPipe->readWatch));
    aPipe->readWatch.reset();
  }
  for (const std::weak_ptr<posix::PipeReadWatch>& weak : watches) {
    if (std::shared_ptr<posix::PipeReadWatch> watch = weak.lock()) {
      std::lock_guard<std::mutex> guard(watch->lock);
      watch->end = nullptr;
    }
  }
  // The I/O thread has ended: nobody else touches the end any more.
  if (aPipe->listener) {
    if (wasListening) posix::ListenerListening(*aPipe->listener, -1);
    posix::ListenerDetach(aPipe->listener);
  }
  posix::FreePipeEnd(aPipe);
}

}  // namespace platform
