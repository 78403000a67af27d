// The process-wide hooks through which a crash becomes an error report.
//
// The library is a guest in the host's process: every hook passes the crash
// on to whatever was installed before it, and removing the hooks puts that
// back wherever ours are still the ones installed (a host that replaced ours
// keeps its own).
//
// Windows: the unhandled-exception filter; it runs on the crashing thread as
// ordinary code, so it calls aReport, which writes a full report. A stack
// overflow leaves that thread almost no stack: the report is then written by
// a thread of its own while the crashed one waits. The call stack is walked
// from the exception's context (x64: the unwind tables; x86, whose Release
// code keeps no frame pointers: a scan of the stack for return addresses).
// The process error mode gains SEM_NOGPFAULTERRORBOX while the hooks are
// installed.
// POSIX: handlers for SIGSEGV, SIGBUS, SIGILL and SIGFPE. A signal handler may
// only make async-signal-safe calls, so the report it writes is the prepared
// template followed by the error part (time, address, signal, raw call
// stack) formatted by hand, written with open/write/close. The handler runs
// on an alternate signal stack: the library's threads have one each, the
// thread that installs the hooks gets one, and other host threads report an
// overflow only when the host gave them one.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// aStack: the crashed thread's call stack walked from its exception context,
// one frame a line ("[address] module+0xoffset"), the faulting frame first;
// null where the layer has none (POSIX writes its report itself).
using CrashReportProc = void (*)(const char* aDescription, uint64_t aAddress, const char* aStack);

struct CrashReportTemplate {
  std::string folder;        // where reports go, with a trailing separator; empty: none
  std::string fileNamePrefix;  // "<product> ": the time stamp and ".dat" follow
  std::string header;        // UTF-16LE bytes with the byte-order mark: the lines before "- Error -"
};

// Builds the template; may read files, the version resource and folders.
using CrashReportTemplateProc = CrashReportTemplate (*)();

// Installs the hooks, or again after a host replaced them; true when ours
// are in place afterwards. The hooks are installed while the library loads
// (on Windows under the loader lock, where nothing that needs another DLL's
// initialisation may run), so aMakeTemplate is called only where a report
// must be prepared before the crash (POSIX); the Windows filter runs as
// ordinary code and aReport builds everything when it is called.
bool CrashHooksInstall(CrashReportProc aReport, CrashReportTemplateProc aMakeTemplate);
void CrashHooksRemove();
bool CrashHooksInstalled();

// For test hosts: installs a crash handler the way a host program would (an
// unhandled-exception filter on Windows, a SIGSEGV handler elsewhere) that
// ends the process with aExitCode.
void InstallHostCrashHandlerForTests(int aExitCode);

}  // namespace platform
