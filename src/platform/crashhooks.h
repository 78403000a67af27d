// The process-wide hooks through which a crash becomes an error report.
//
// The library is a guest in the host's process: every hook passes the crash
// on to whatever was installed before it, and removing the hooks puts that
// back wherever ours are still the ones installed (a host that replaced ours
// keeps its own).
//
// Windows: the unhandled-exception filter; it runs on the crashing thread as
// ordinary code, so it calls aReport, which writes a full report. The process
// error mode gains SEM_NOGPFAULTERRORBOX while the hooks are installed.
// POSIX: handlers for SIGSEGV, SIGBUS, SIGILL and SIGFPE. A signal handler may
// only make async-signal-safe calls, so the report it writes is the prepared
// aTemplate followed by the error part (time, address, signal, raw call
// stack) formatted by hand, written with open/write/close.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using CrashReportProc = void (*)(const char* aDescription, uint64_t aAddress);

struct CrashReportTemplate {
  std::string folder;        // where reports go, with a trailing separator; empty: none
  std::string fileNamePrefix;  // "<product> ": the time stamp and ".dat" follow
  std::string header;        // UTF-16LE bytes with the byte-order mark: the lines before "- Error -"
};

// Installs the hooks, or again after a host replaced them; true when ours
// are in place afterwards.
bool CrashHooksInstall(CrashReportProc aReport, const CrashReportTemplate& aTemplate);
void CrashHooksRemove();
bool CrashHooksInstalled();

// For test hosts: installs a crash handler the way a host program would (an
// unhandled-exception filter on Windows, a SIGSEGV handler elsewhere) that
// ends the process with aExitCode.
void InstallHostCrashHandlerForTests(int aExitCode);

}  // namespace platform
