// The platform's service control: the client side (is a service installed,
// in which state, start and control it) and the pieces a program needs to
// be such a service.
//
// Windows: the Service Control Manager. POSIX has no manager; a service NAME
// is described by the text file <runtime>/services/NAME with the lines
// "state=<1..7>" and "pid=<n>", which the service program itself writes and
// removes (ServiceStateFileWrite / ServiceStateFileRemove). No file means not
// installed. Nothing on POSIX starts, stops or pauses a program: those calls
// fail there ("not supported").
//
// Every failing call returns false or a null handle and leaves its error code
// in LastError() (the open functions also return it).
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform {

// A connection to the service manager or a service: an SC_HANDLE on Windows,
// the layer's own object on POSIX. Not a platform::Handle: close it with
// ServiceHandleClose only.
struct ServiceObject;
using ServiceHandle = ServiceObject*;

// Service states (SERVICE_STATUS.dwCurrentState).
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;
inline constexpr uint32_t kServiceContinuePending = 5;
inline constexpr uint32_t kServicePausePending = 6;
inline constexpr uint32_t kServicePaused = 7;

// Access rights for ServiceOpen.
inline constexpr uint32_t kServiceAllAccess = 0x000F01FF;
inline constexpr uint32_t kServiceQueryStatusAccess = 0x0004;

// Controls for ServiceControl.
inline constexpr uint32_t kServiceControlStop = 1;
inline constexpr uint32_t kServiceControlPause = 2;
inline constexpr uint32_t kServiceControlContinue = 3;

// Win32 error codes callers of this part test by number (the same values on
// POSIX). Other failures leave the platform's own code (an errno value on
// POSIX) for ErrorText.
inline constexpr uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr uint32_t kErrorFailedServiceControllerConnect = 1063;

struct ServiceOpenResult {
  ServiceHandle handle = nullptr;
  uint32_t error = kErrorSuccess;
};

// ---------------------------------------------------------------------------
// Client side.

// Connects to the service manager of the local machine (default database,
// connect access only).
ServiceOpenResult ServiceManagerOpen();

// Opens service aName with aAccess (kServiceAllAccess, kServiceQueryStatusAccess).
// Errors: kErrorAccessDenied (5) when aAccess is not granted,
// kErrorServiceDoesNotExist (1060) when no such service is installed, another
// code for a name no service can have (POSIX also refuses names that begin
// with a dot, which its temporary files use, and names longer than 247
// bytes in UTF-8). Falling back to less access is
// the caller's business. POSIX: query access needs the description file to
// be readable by us; all access also writable by us and not read-only (its
// owner's write bit set: a read-only description denies control to all).
ServiceOpenResult ServiceOpen(ServiceHandle aManager, const std::u16string& aName, uint32_t aAccess);

// Closes a manager or service handle; null is ignored.
void ServiceHandleClose(ServiceHandle aHandle);

struct ServiceStatus {
  uint32_t state = 0;      // kServiceStopped .. kServicePaused
  uint32_t processId = 0;  // the service's process; 0 when it has none
};
// The service's current state and process id, asked afresh on every call.
// POSIX: false with kErrorServiceDoesNotExist when the file has gone since
// the open; false ("bad message") when it is not a well-formed description:
// more than 256 bytes, a line other than state=/pid= with a decimal number,
// a number too big for 32 bits, a repeated line, no state line or a state
// outside 1..7. A missing pid line reads as 0.
bool ServiceQueryStatus(ServiceHandle aService, ServiceStatus& aStatus);

// Starts the service without arguments.
bool ServiceStart(ServiceHandle aService);
// Sends a control (kServiceControlStop, ...Pause, ...Continue).
bool ServiceControl(ServiceHandle aService, uint32_t aControl);

// ---------------------------------------------------------------------------
// User interface bits the controller needs.

// Shows aText to the user and returns when it has been read: a modal message
// box on Windows (it blocks the calling thread); on POSIX the text, one
// line, on standard error.
void MessageBoxShow(const std::u16string& aCaption, const std::u16string& aText);

// Starts program aFile with the command-line parameters aParameters and does
// not wait for it (Windows: the shell's "OPEN" verb, normal window; POSIX:
// posix_spawn without a shell, the parameters split at spaces). False when it
// could not be started.
bool ShellOpen(const std::u16string& aFile, const std::u16string& aParameters);


// ---------------------------------------------------------------------------
// Server side: being the service.

// POSIX: publishes service aName's state by writing its description file
// atomically (temporary file + rename, mode 0600), so a reader sees the old
// or the new description, never a part. aState 1..7. The writing process
// holds a lock beside it until ServiceStateFileRemove or its end: once it is
// gone, a description it left behind reads as stopped. Windows: the manager
// keeps the state; fails ("not supported").
bool ServiceStateFileWrite(const std::u16string& aName, uint32_t aState, uint32_t aProcessId);
// POSIX: the path of service aName's description file; empty for a name no
// service can have. Windows: always empty.
std::string ServiceStateFilePath(const std::u16string& aName);
// POSIX: removes the description: the service counts as not installed. True
// also when there was none. Windows: fails ("not supported").
bool ServiceStateFileRemove(const std::u16string& aName);

// What the program does while it runs as a service. Both callbacks run on the
// thread the manager gives the service.
struct ServiceProgram {
  void* context = nullptr;
  // Optional. Runs while "start pending" is reported, to get ready (listen on
  // the pipe, ...); false ends the service at once (reported stopped, with
  // a service-specific exit code 1).
  bool (*start)(void* aContext) = nullptr;
  // Runs after "running" is reported, until the program's work is done: it
  // should return soon after aStopEvent (a manual-reset event of this layer)
  // is signalled, which the stop and shutdown controls do. Its result is
  // reported as the service's exit code (0 = ended cleanly).
  uint32_t (*run)(void* aContext, Handle aStopEvent) = nullptr;
  // Whether the pause and continue controls are accepted. They only change
  // the reported state (paused / running); the program is not told.
  bool acceptPause = false;
};

// Runs aProgram as service aName under the service manager and returns once
// the service has stopped (true). False when no manager started this program
// (kErrorFailedServiceControllerConnect, 1063): the program then runs as an
// ordinary process. On POSIX always that false: there is no manager.
bool ServiceDispatcherRun(const std::u16string& aName, const ServiceProgram& aProgram);

// Ends this process at once with aExitCode, as a crash or a kill would, after
// telling the service manager that the service has stopped when the process
// runs as one (wine's manager does not watch its services' processes and
// would report a killed one running for ever). Otherwise ProcessTerminate.
[[noreturn]] void ServiceTerminateProcess(uint32_t aExitCode);

// Registers aName as an on-demand service of its own process that runs the
// command line aCommandLine (a quoted program path and its arguments), and
// removes such a registration. For tests and installers; need the rights to
// change the manager's database. POSIX: fail ("not supported"; a service
// there is its description file).
bool ServiceCreate(const std::u16string& aName, const std::u16string& aCommandLine);
bool ServiceDelete(const std::u16string& aName);
// Replaces the command line of registered service aName; it applies from the
// service's next start. Unlike deleting and creating it again, this works
// while others hold handles to the service. POSIX: fails ("not supported").
bool ServiceSetCommandLine(const std::u16string& aName, const std::u16string& aCommandLine);

}  // namespace platform
