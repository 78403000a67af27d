// Running another program and waiting for it, on POSIX: posix_spawn, and a
// waiter thread in waitpid that signals an event, so the time-out is an
// ordinary wait (no polling of the child).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/objects.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

std::string CurrentExecutablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

int ProcessRun(const std::string& aExecutable, const std::vector<std::string>& aArgs, uint32_t aTimeoutMs) {
  std::vector<std::string> args;
  args.reserve(aArgs.size() + 1);
  args.push_back(aExecutable);
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const Handle done = EventCreate(true, false);
  if (done == kNoHandle) return kProcessRunFailed;
  pid_t pid = 0;
  if (posix_spawn(&pid, aExecutable.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    HandleClose(done);
    return kProcessRunFailed;
  }
  int status = 0;
  std::thread waiter([&] {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EventSet(done);
  });
  int result = 0;
  if (WaitOne(done, aTimeoutMs) != kWaitObject0) {
    kill(pid, SIGKILL);
    result = kProcessRunTimedOut;
  }
  waiter.join();  // waitpid has reaped the child: no zombie either way
  HandleClose(done);
  if (result == kProcessRunTimedOut) return result;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : kProcessRunFailed;
}

void ProcessTerminate(uint32_t aExitCode) { _exit(static_cast<int>(aExitCode)); }

// ---------------------------------------------------------------------------
// Children in the background: a waiter thread per child sits in waitid and
// signals an event when the child has ended, so ChildWait is an ordinary wait.

struct ChildProcess {
  pid_t pid = 0;
  Handle ended = kNoHandle;  // manual reset; set by the waiter once the child has ended
  std::thread waiter;
  std::mutex lock;         // guards exited and status; held by ChildRequestStop while it signals
  bool exited = false;     // the child has ended (a zombie until the waiter reaps it)
  int status = 0;          // waitpid's status once reaped
};

namespace {

char** Argv(std::vector<std::string>& aArgs, std::vector<char*>& aArgv) {
  for (std::string& arg : aArgs) aArgv.push_back(arg.data());
  aArgv.push_back(nullptr);
  return aArgv.data();
}

// Waits for the child's end without reaping it first, so that its pid cannot
// be reused while ChildRequestStop might still signal it; then reaps it.
void WaitForChild(ChildProcess* aChild) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(aChild->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> guard(aChild->lock);
  aChild->exited = true;
  while (waitpid(aChild->pid, &aChild->status, 0) < 0 && errno == EINTR) {
  }
  EventSet(aChild->ended);
}

}  // namespace

ChildStartResult ChildStart(const std::string& aExecutable, const std::vector<std::string>& aArgs) {
  ChildStartResult result;
  std::vector<std::string> args;
  args.reserve(aArgs.size() + 1);
  args.push_back(aExecutable);
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> argv;
  auto* child = new ChildProcess();
  child->ended = EventCreate(true, false);
  if (child->ended == kNoHandle) {
    delete child;
    result.error = static_cast<uint32_t>(errno);
    return result;
  }
  char** const childArgv = Argv(args, argv);
  // A pipe that closes on exec tells whether the exec worked (and its errno).
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) {
    result.error = static_cast<uint32_t>(errno);
    HandleClose(child->ended);
    delete child;
    return result;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: only async-signal-safe calls until exec. It is asked to end
    // when its starter goes, so that a starter that crashed leaves no
    // program behind.
    close(status[0]);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    execve(aExecutable.c_str(), childArgv, environ);
    const int error = errno;
    (void)!write(status[1], &error, sizeof error);
    _exit(127);
  }
  close(status[1]);
  int error = pid < 0 ? errno : 0;
  if (pid > 0) {
    int execError = 0;
    ssize_t n = 0;
    while ((n = read(status[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof execError)) {
      error = execError;
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  close(status[0]);
  if (error != 0) {
    HandleClose(child->ended);
    delete child;
    result.error = error == ENOENT ? kErrorFileNotFound : static_cast<uint32_t>(error);
    return result;
  }
  child->pid = pid;
  child->waiter = std::thread(WaitForChild, child);
  result.child = child;
  return result;
}

uint32_t ChildProcessId(const ChildProcess* aChild) { return aChild != nullptr ? static_cast<uint32_t>(aChild->pid) : 0; }

bool ChildRequestStop(ChildProcess* aChild) {
  if (aChild == nullptr) return false;
  std::lock_guard<std::mutex> guard(aChild->lock);
  return !aChild->exited && kill(aChild->pid, SIGTERM) == 0;
}

int ChildWait(ChildProcess* aChild, uint32_t aTimeoutMs) {
  if (aChild == nullptr) return kProcessRunFailed;
  if (WaitOne(aChild->ended, aTimeoutMs) != kWaitObject0) return kProcessRunTimedOut;
  std::lock_guard<std::mutex> guard(aChild->lock);
  if (WIFEXITED(aChild->status)) return WEXITSTATUS(aChild->status);
  return WIFSIGNALED(aChild->status) ? 128 + WTERMSIG(aChild->status) : kProcessRunFailed;
}

void ChildClose(ChildProcess* aChild) {
  if (aChild == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(aChild->lock);
    if (!aChild->exited) kill(aChild->pid, SIGKILL);
  }
  aChild->waiter.join();
  HandleClose(aChild->ended);
  delete aChild;
}

// ---------------------------------------------------------------------------
// The environment.

bool EnvironmentSet(const std::string& aName, const std::string& aValue) {
  if (aName.empty() || aName.find('=') != std::string::npos) return false;
  return setenv(aName.c_str(), aValue.c_str(), 1) == 0;
}

bool EnvironmentGet(const std::string& aName, std::string& aValue) {
  const char* value = getenv(aName.c_str());
  if (value == nullptr) return false;
  aValue = value;
  return true;
}

// ---------------------------------------------------------------------------
// Termination requests: the handler only writes to the event's eventfd, which
// is async-signal-safe.

namespace {

std::atomic<int> gTerminationFd{-1};

void OnTerminationSignal(int) {
  const int saved = errno;
  const uint64_t one = 1;
  const int fd = gTerminationFd.load(std::memory_order_relaxed);
  if (fd >= 0) (void)!write(fd, &one, sizeof one);
  errno = saved;
}

}  // namespace

Handle TerminationRequestEvent() {
  static const Handle sEvent = [] {
    const Handle event = EventCreate(true, false);
    if (event == kNoHandle) return event;
    gTerminationFd.store(static_cast<posix::EventObject*>(event)->fd, std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return event;
  }();
  return sEvent;
}

}  // namespace platform
