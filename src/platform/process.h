// Processes beyond platform.h's ProcessRun: programs that run beside the
// caller (a stand-in service under test, the runs of a benchmark), the
// caller's own environment, and the requests to end that a console program
// receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// ---------------------------------------------------------------------------
// Children that run in the background.

// One started program; opaque. The caller owns it until ChildClose.
struct ChildProcess;

struct ChildStartResult {
  ChildProcess* child = nullptr;
  uint32_t error = kErrorSuccess;
};

// Starts aExecutable with aArgs (no shell; it inherits the environment and
// the standard handles) and returns at once. Linux: the child is sent SIGTERM
// when the thread that started it ends (so a caller that crashed leaves no
// program behind): start it from a thread that outlives it.
ChildStartResult ChildStart(const std::string& aExecutable, const std::vector<std::string>& aArgs);
// The child's process id.
uint32_t ChildProcessId(const ChildProcess* aChild);
// Asks the child to end: SIGTERM on POSIX; on Windows a Ctrl+Break to the
// child's own process group (it was started in one), or, when the caller has
// no console to carry it, the child is ended at once (exit code 1). False
// when the request could not be delivered (the child has ended already,
// among others).
bool ChildRequestStop(ChildProcess* aChild);
// Waits at most aTimeoutMs for the child to end. Its exit code (128 + the
// signal number when a signal ended it on POSIX), or kProcessRunTimedOut.
// May be called again; an ended child keeps its exit code.
int ChildWait(ChildProcess* aChild, uint32_t aTimeoutMs);
// Kills the child if it still runs, waits until it has ended and frees the
// object. Null is ignored.
void ChildClose(ChildProcess* aChild);

// ---------------------------------------------------------------------------
// The process's environment.

// Sets variable aName of this process to aValue; programs started afterwards
// inherit it. False when the name is not a valid one (empty, or with '=').
bool EnvironmentSet(const std::string& aName, const std::string& aValue);
// The value of variable aName of this process (UTF-8) into aValue; false when
// it is not set.
bool EnvironmentGet(const std::string& aName, std::string& aValue);

// ---------------------------------------------------------------------------
// Requests to end the process.

// A manual-reset event (wait on it with WaitOne / WaitAny) that is set when
// the process is asked to end: SIGINT or SIGTERM on POSIX; Ctrl+C, Ctrl+Break
// or the console closing on Windows. Those requests no longer end the process
// by themselves from the first call on, which installs the handlers; later
// calls return the same event. The event is never closed.
Handle TerminationRequestEvent();

}  // namespace platform
