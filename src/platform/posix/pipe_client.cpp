// Client ends of POSIX pipes, waiting for a free instance, the peer's process
// id, and the bare wire for tools.
#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/posix/pipe_end.h"

namespace platform {

struct PipeRawStream {
  int fd = -1;
};

namespace posix {
namespace {

// What PipeWaitForInstance's default wait means here (the Windows default).
constexpr uint32_t kDefaultWaitMs = 50;
// A server can vanish without a trace in the pipe directory (it crashed while
// every instance was busy); an unbounded wait looks again this often.
constexpr uint32_t kServerCheckMs = 1000;

// Connects a new socket to the pipe's public name. The fd, or -1 with the
// Win32 code in aError.
int ConnectToPipe(const PipePaths& aPaths, bool aNonBlocking, uint32_t& aError) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, aPaths.publicPath.c_str(), aPaths.publicPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (aNonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) {
    aError = PipeErrorFromErrno(errno);
    return -1;
  }
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return fd;
  const int error = errno;
  close(fd);
  if (error == ENOENT || error == ECONNREFUSED) {
    // No listening instance: busy when a server still has the name.
    aError = PipeServerAlive(aPaths) ? kErrorPipeBusy : kErrorFileNotFound;
  } else if (error == EAGAIN) {
    aError = kErrorPipeBusy;  // the server's queue is full
  } else {
    aError = PipeErrorFromErrno(error);
  }
  return -1;
}

}  // namespace
}  // namespace posix

PipeOpenResult PipeOpen(const std::u16string& aPath, const PipeClientOptions& aOptions) {
  PipeOpenResult result;
  posix::PipePaths paths;
  if (const uint32_t error = posix::ResolvePipePath(aPath, paths); error != kErrorSuccess) {
    result.error = error;
    return result;
  }
  const int fd = posix::ConnectToPipe(paths, true, result.error);
  if (fd < 0) return result;
  auto* pipe = new PipeEnd();
  pipe->access = aOptions.access;
  pipe->messageMode = aOptions.messageReadMode;
  pipe->sock = fd;
  pipe->state = posix::EndState::kConnected;
  if (!posix::StartPipeEnd(pipe)) {
    posix::FreePipeEnd(pipe);
    result.error = kErrorNotEnoughMemory;
    return result;
  }
  result.pipe = pipe;
  return result;
}

uint32_t PipeWaitForInstance(const std::u16string& aPath, uint32_t aTimeoutMs) {
  posix::PipePaths paths;
  if (const uint32_t error = posix::ResolvePipePath(aPath, paths); error != kErrorSuccess) return error;
  const uint32_t timeout = aTimeoutMs == kPipeWaitDefault ? posix::kDefaultWaitMs : aTimeoutMs;
  // Watch first, then look: a name that appears in between still wakes us.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return posix::PipeErrorFromErrno(errno);
  if (inotify_add_watch(watch, paths.pipeDirectory.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    const uint32_t error = posix::PipeErrorFromErrno(errno);
    close(watch);
    return error;
  }
  const uint64_t start = TickCount64();
  uint32_t result = kErrorSemTimeout;
  for (;;) {
    if (!posix::PipeServerAlive(paths)) {
      result = kErrorFileNotFound;
      break;
    }
    struct stat info {};
    if (lstat(paths.publicPath.c_str(), &info) == 0) {
      result = kErrorSuccess;  // an instance listens
      break;
    }
    const uint64_t elapsed = TickCount64() - start;
    if (timeout != kPipeWaitForever && elapsed >= timeout) break;
    const uint64_t left = timeout == kPipeWaitForever ? posix::kServerCheckMs : timeout - elapsed;
    pollfd fd{watch, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::min<uint64_t>(left, posix::kServerCheckMs))) > 0) {
      // Any change in the directory: drain the events and look again.
      char events[4096];
      while (read(watch, events, sizeof events) > 0) {
      }
    }
  }
  close(watch);
  return result;
}

PipeProcessIdResult PipePeerProcessId(PipeEnd* aPipe) {
  PipeProcessIdResult result;
  std::lock_guard<std::mutex> guard(aPipe->lock);
  if (aPipe->sock < 0) {
    result.error = aPipe->state == posix::EndState::kDisconnected ? kErrorPipeNotConnected : kErrorPipeListening;
    return result;
  }
  // For the client, the credentials the server had when it began listening.
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(aPipe->sock, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    result.error = posix::PipeErrorFromErrno(errno);
    return result;
  }
  result.processId = static_cast<uint32_t>(credentials.pid);
  return result;
}

PipeRawOpenResult PipeRawConnect(const std::u16string& aPath) {
  PipeRawOpenResult result;
  posix::PipePaths paths;
  if (const uint32_t error = posix::ResolvePipePath(aPath, paths); error != kErrorSuccess) {
    result.error = error;
    return result;
  }
  const int fd = posix::ConnectToPipe(paths, false, result.error);
  if (fd < 0) return result;
  result.stream = new PipeRawStream{fd};
  return result;
}

uint32_t PipeRawSend(PipeRawStream* aStream, const void* aData, size_t aSize) {
  const auto* bytes = static_cast<const uint8_t*>(aData);
  while (aSize > 0) {
    const ssize_t n = send(aStream->fd, bytes, aSize, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EPIPE || errno == ECONNRESET ? kErrorNoData : posix::PipeErrorFromErrno(errno);
    }
    bytes += n;
    aSize -= static_cast<size_t>(n);
  }
  return kErrorSuccess;
}

uint32_t PipeRawReceive(PipeRawStream* aStream, void* aData, size_t aSize, size_t* aReceived) {
  *aReceived = 0;
  for (;;) {
    const ssize_t n = recv(aStream->fd, aData, aSize, 0);
    if (n >= 0) {
      *aReceived = static_cast<size_t>(n);
      return kErrorSuccess;
    }
    if (errno != EINTR) return posix::PipeErrorFromErrno(errno);
  }
}

uint32_t PipeRawPair(PipeRawStream** aFirst, PipeRawStream** aSecond) {
  *aFirst = nullptr;
  *aSecond = nullptr;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return posix::PipeErrorFromErrno(errno);
  *aFirst = new PipeRawStream{fds[0]};
  *aSecond = new PipeRawStream{fds[1]};
  return kErrorSuccess;
}

void PipeRawClose(PipeRawStream* aStream) {
  if (aStream == nullptr) return;
  close(aStream->fd);
  delete aStream;
}

}  // namespace platform
