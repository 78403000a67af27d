// Server instances of POSIX pipes.
//
// All instances of one name in this process share one listening socket,
// bound at <runtime>/pipe-server/NAME.sock. The name clients use,
// <runtime>/pipe/NAME, is a hard link to it that exists exactly while at
// least one instance is listening (created, or waiting in PipeConnectStart),
// so a client finds "no such pipe" when no server has the name and "all
// instances busy" when the server has it but every instance has a client.
// A write lock on NAME.lock marks the name as served for as long as the
// server lives; the kernel drops it when the process ends, however it ends.
// An orderly server removes its files when its last instance closes.
//
// A client that connects in the moment the last free instance is taken waits
// in the listening socket's queue until an instance listens again (Windows
// would have told it "busy"); it is then served normally.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/posix/pipe_end.h"

namespace platform {
namespace posix {

struct PipeListener {
  PipePaths paths;
  uint32_t maxInstances = kPipeUnlimitedInstances;
  int fd = -1;      // the listening socket; read-only while instances exist
  int lockFd = -1;  // holds the name's server lock
  // Guarded by the registry's lock.
  uint32_t instances = 0;
  uint32_t listening = 0;
  bool linked = false;  // the public name exists
};

namespace {

// The listeners of this process by name. Never destroyed: pipe ends may be
// closed while static objects are already being torn down.
struct ListenerRegistry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<PipeListener>> byName;  // lock
};

ListenerRegistry& Registry() {
  static ListenerRegistry* registry = new ListenerRegistry();
  return *registry;
}

bool FillAddress(const std::string& aPath, sockaddr_un& aAddress) {
  aAddress = sockaddr_un{};
  aAddress.sun_family = AF_UNIX;
  if (aPath.size() >= sizeof aAddress.sun_path) return false;
  std::memcpy(aAddress.sun_path, aPath.c_str(), aPath.size() + 1);
  return true;
}

// True when something answers at aPath: a server that is not one of ours
// (it holds no lock) but still owns the name.
bool SomeoneListensAt(const std::string& aPath) {
  sockaddr_un address;
  if (!FillAddress(aPath, address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const bool answered = rc == 0 || errno == EAGAIN;
  close(fd);
  return answered;
}

void CloseListener(PipeListener& aListener) {
  if (aListener.linked) unlink(aListener.paths.publicPath.c_str());
  aListener.linked = false;
  if (aListener.fd >= 0) {
    unlink(aListener.paths.socketPath.c_str());
    close(aListener.fd);
    aListener.fd = -1;
  }
  // Last: only now may another process take the name. The lock file goes
  // while we still hold it; a process that opened it meanwhile notices that
  // its file is no longer the one at the path (see TakeServerLock).
  if (aListener.lockFd >= 0) {
    unlink(aListener.paths.lockPath.c_str());
    close(aListener.lockFd);
  }
  aListener.lockFd = -1;
}

// Takes the name's server lock: kErrorSuccess with the locked fd in
// aListener.lockFd, kErrorAccessDenied when another process holds it.
uint32_t TakeServerLock(PipeListener& aListener) {
  const char* path = aListener.paths.lockPath.c_str();
  for (;;) {
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return PipeErrorFromErrno(errno);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      close(fd);
      return kErrorAccessDenied;  // another process serves the name
    }
    // Locked, but maybe a file that its last server unlinked in between.
    struct stat held {};
    struct stat current {};
    if (fstat(fd, &held) == 0 && stat(path, &current) == 0 && held.st_dev == current.st_dev &&
        held.st_ino == current.st_ino) {
      aListener.lockFd = fd;
      return kErrorSuccess;
    }
    close(fd);
  }
}

uint32_t OpenListener(PipeListener& aListener) {
  const PipePaths& paths = aListener.paths;
  if (const uint32_t error = TakeServerLock(aListener); error != kErrorSuccess) return error;
  if (SomeoneListensAt(paths.publicPath)) {
    CloseListener(aListener);
    return kErrorAccessDenied;
  }
  // We own the name: whatever is left there belongs to a server that died.
  unlink(paths.publicPath.c_str());
  unlink(paths.socketPath.c_str());
  sockaddr_un address;
  FillAddress(paths.socketPath, address);
  aListener.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (aListener.fd < 0) {
    const uint32_t error = PipeErrorFromErrno(errno);
    CloseListener(aListener);
    return error;
  }
  if (bind(aListener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(aListener.fd, 64) != 0) {
    const uint32_t error = PipeErrorFromErrno(errno);
    CloseListener(aListener);
    return error;
  }
  return kErrorSuccess;
}

}  // namespace

int ListenerFd(const PipeListener& aListener) { return aListener.fd; }

uint32_t ListenerAttach(const PipePaths& aPaths, const PipeServerOptions& aOptions,
                        std::shared_ptr<PipeListener>& aListener) {
  ListenerRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  const auto found = registry.byName.find(aPaths.name);
  if (found != registry.byName.end()) {
    PipeListener& listener = *found->second;
    if (aOptions.firstInstance) return kErrorAccessDenied;
    if (listener.instances >= listener.maxInstances) return kErrorPipeBusy;
    ++listener.instances;
    aListener = found->second;
    return kErrorSuccess;
  }
  auto listener = std::make_shared<PipeListener>();
  listener->paths = aPaths;
  listener->maxInstances = aOptions.maxInstances;
  if (const uint32_t error = OpenListener(*listener); error != kErrorSuccess) return error;
  listener->instances = 1;
  registry.byName.emplace(aPaths.name, listener);
  aListener = std::move(listener);
  return kErrorSuccess;
}

void ListenerDetach(const std::shared_ptr<PipeListener>& aListener) {
  ListenerRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  if (--aListener->instances > 0) return;
  CloseListener(*aListener);
  registry.byName.erase(aListener->paths.name);
}

void ListenerListening(PipeListener& aListener, int aDelta) {
  std::lock_guard<std::mutex> guard(Registry().lock);
  if (aDelta < 0 && aListener.listening == 0) return;
  aListener.listening += static_cast<uint32_t>(aDelta);
  if (aListener.listening > 0 && !aListener.linked) {
    unlink(aListener.paths.publicPath.c_str());
    aListener.linked = link(aListener.paths.socketPath.c_str(), aListener.paths.publicPath.c_str()) == 0;
  } else if (aListener.listening == 0 && aListener.linked) {
    unlink(aListener.paths.publicPath.c_str());
    aListener.linked = false;
  }
}

uint32_t TryAccept(PipeEnd* aPipe) {
  for (;;) {
    const int fd = accept4(ListenerFd(*aPipe->listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      ResetStream(aPipe);
      aPipe->sock = fd;
      aPipe->state = EndState::kConnected;
      ListenerListening(*aPipe->listener, -1);
      return kErrorSuccess;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kErrorIoPending;
    aPipe->state = EndState::kListening;
    return PipeErrorFromErrno(errno);
  }
}

}  // namespace posix

using posix::EndState;
using posix::OpState;

PipeOpenResult PipeCreateInstance(const std::u16string& aPath, const PipeServerOptions& aOptions) {
  PipeOpenResult result;
  if (aOptions.maxInstances == 0 || aOptions.maxInstances > kPipeUnlimitedInstances) {
    result.error = kErrorInvalidParameter;
    return result;
  }
  posix::PipePaths paths;
  if (const uint32_t error = posix::ResolvePipePath(aPath, paths); error != kErrorSuccess) {
    result.error = error;
    return result;
  }
  std::shared_ptr<posix::PipeListener> listener;
  if (const uint32_t error = posix::ListenerAttach(paths, aOptions, listener); error != kErrorSuccess) {
    result.error = error;
    return result;
  }
  auto* pipe = new PipeEnd();
  pipe->server = true;
  pipe->listener = listener;
  pipe->state = EndState::kListening;
  posix::ListenerListening(*listener, +1);
  if (!posix::StartPipeEnd(pipe)) {
    posix::ListenerListening(*listener, -1);
    posix::ListenerDetach(listener);
    posix::FreePipeEnd(pipe);
    result.error = kErrorNotEnoughMemory;
    return result;
  }
  result.pipe = pipe;
  return result;
}

uint32_t PipeConnectStart(PipeEnd* aPipe, Handle aEvent) {
  if (!aPipe->server) return kErrorInvalidFunction;
  std::lock_guard<std::mutex> guard(aPipe->lock);
  if (aPipe->connect.state != OpState::kIdle) return kErrorBusy;
  EventReset(aEvent);
  aPipe->connect.state = OpState::kRunning;
  aPipe->connect.event = aEvent;
  if (aPipe->state == EndState::kConnected) {
    // The client is there already (Windows: ERROR_PIPE_CONNECTED, which the
    // Win32 side completes the same way).
    posix::CompleteOp(aPipe, aPipe->connect, {kErrorSuccess, 0});
    return kErrorSuccess;
  }
  if (aPipe->state == EndState::kDisconnected) posix::ListenerListening(*aPipe->listener, +1);
  aPipe->state = EndState::kConnecting;
  const uint32_t accepted = posix::TryAccept(aPipe);
  if (accepted == kErrorSuccess) {
    posix::CompleteOp(aPipe, aPipe->connect, {kErrorSuccess, 0});
    return kErrorSuccess;
  }
  if (accepted != kErrorIoPending) {
    aPipe->connect.state = OpState::kIdle;
    aPipe->connect.event = kNoHandle;
    return accepted;
  }
  posix::WakePipeEnd(aPipe);
  return kErrorIoPending;
}

PipeIoResult PipeConnectResult(PipeEnd* aPipe, bool aWait) {
  std::unique_lock<std::mutex> guard(aPipe->lock);
  return posix::CollectOp(aPipe, guard, aPipe->connect, aWait);
}

uint32_t PipeDisconnect(PipeEnd* aPipe) {
  if (!aPipe->server) return kErrorInvalidFunction;
  {
    std::lock_guard<std::mutex> guard(aPipe->lock);
    for (posix::PipeOp* op : {&aPipe->read, &aPipe->write, &aPipe->connect}) {
      if (op->state == OpState::kRunning) posix::CompleteOp(aPipe, *op, {kErrorOperationAborted, 0});
    }
    if (aPipe->state == EndState::kListening || aPipe->state == EndState::kConnecting) {
      posix::ListenerListening(*aPipe->listener, -1);
    }
    posix::DropConnection(aPipe);
    aPipe->state = EndState::kDisconnected;
  }
  posix::WakePipeEnd(aPipe);
  return kErrorSuccess;
}

}  // namespace platform
