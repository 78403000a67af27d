// The unhandled-exception filter on Windows.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/crashhooks.h"

namespace platform {

namespace {

std::atomic<CrashReportProc> gReport{nullptr};
// Written while installing or removing (load, unload, ReInit); read by the filter.
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> gPrevious{nullptr};
std::atomic<bool> gInstalled{false};
UINT gPreviousErrorMode = 0;
UINT gOurErrorMode = 0;

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* aPointers) {
  static std::atomic<bool> sReported{false};
  CrashReportProc report = gReport.load();
  if (report != nullptr && aPointers != nullptr && aPointers->ExceptionRecord != nullptr &&
      !sReported.exchange(true)) {
    const EXCEPTION_RECORD& record = *aPointers->ExceptionRecord;
    char description[160];
    const auto address = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
      std::snprintf(description, sizeof description, "Access violation at address %016llX: %s of address %016llX",
                    static_cast<unsigned long long>(address),
                    record.ExceptionInformation[0] == 8   ? "execution"
                    : record.ExceptionInformation[0] == 1 ? "write"
                                                          : "read",
                    static_cast<unsigned long long>(record.ExceptionInformation[1]));
    } else {
      std::snprintf(description, sizeof description, "Exception %08lX at address %016llX",
                    static_cast<unsigned long>(record.ExceptionCode), static_cast<unsigned long long>(address));
    }
    report(description, address);
  }
  LPTOP_LEVEL_EXCEPTION_FILTER previous = gPrevious.load();
  if (previous != nullptr) return previous(aPointers);
  // Nothing before us: end the process without the system's crash dialog.
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

bool CrashHooksInstall(CrashReportProc aReport, const CrashReportTemplate&) {
  gReport.store(aReport);
  LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(OnUnhandledException);
  if (current != OnUnhandledException) gPrevious.store(current);
  if (!gInstalled.exchange(true)) {
    gPreviousErrorMode = GetErrorMode();
    gOurErrorMode = gPreviousErrorMode | SEM_NOGPFAULTERRORBOX;
    SetErrorMode(gOurErrorMode);
  }
  return true;
}

void CrashHooksRemove() {
  if (!gInstalled.exchange(false)) return;
  LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(gPrevious.load());
  // Someone installed a filter after ours: theirs stays.
  if (current != OnUnhandledException) SetUnhandledExceptionFilter(current);
  if (GetErrorMode() == gOurErrorMode) SetErrorMode(gPreviousErrorMode);
  gReport.store(nullptr);
}

bool CrashHooksInstalled() { return gInstalled.load(); }

namespace {
int gHostExitCode = 0;
LONG WINAPI HostFilterForTests(EXCEPTION_POINTERS*) { ExitProcess(static_cast<UINT>(gHostExitCode)); }
}  // namespace

void InstallHostCrashHandlerForTests(int aExitCode) {
  gHostExitCode = aExitCode;
  SetUnhandledExceptionFilter(HostFilterForTests);
}

}  // namespace platform
