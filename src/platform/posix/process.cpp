// Running another program and waiting for it, on POSIX: posix_spawn, and a
// waiter thread in waitpid that signals an event, so the time-out is an
// ordinary wait (no polling of the child).
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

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

}  // namespace platform
