// The unhandled-exception filter on Windows.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/crashhooks.h"
#include "platform/win32/stackwalk.h"

namespace platform {

namespace {

std::atomic<CrashReportProc> gReport{nullptr};
// Written while installing or removing (load, unload, ReInit); read by the filter.
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> gPrevious{nullptr};
std::atomic<bool> gInstalled{false};
UINT gPreviousErrorMode = 0;
UINT gOurErrorMode = 0;

void Report(CrashReportProc aReport, const EXCEPTION_RECORD& aRecord, const CONTEXT* aContext) {
  char description[160];
  const auto address = reinterpret_cast<uintptr_t>(aRecord.ExceptionAddress);
  if (aRecord.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && aRecord.NumberParameters >= 2) {
    std::snprintf(description, sizeof description, "Access violation at address %016llX: %s of address %016llX",
                  static_cast<unsigned long long>(address),
                  aRecord.ExceptionInformation[0] == 8   ? "execution"
                  : aRecord.ExceptionInformation[0] == 1 ? "write"
                                                         : "read",
                  static_cast<unsigned long long>(aRecord.ExceptionInformation[1]));
  } else if (aRecord.ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    std::snprintf(description, sizeof description, "Stack overflow at address %016llX",
                  static_cast<unsigned long long>(address));
  } else {
    std::snprintf(description, sizeof description, "Exception %08lX at address %016llX",
                  static_cast<unsigned long>(aRecord.ExceptionCode), static_cast<unsigned long long>(address));
  }
  const std::string stack = aContext != nullptr ? win32::CallStackTextFromContext(*aContext) : std::string();
  aReport(description, address, stack.empty() ? nullptr : stack.c_str());
}

// A stack overflow leaves the crashed thread a few kilobytes: writing the
// report there overflows again and ends the process without one. The report
// is written on a thread of its own, with a stack of its own, while the
// crashed thread waits (bounded: the crashed thread may hold a lock the
// report needs).
constexpr DWORD kOverflowReportStack = 1024 * 1024;
constexpr DWORD kOverflowReportWaitMs = 10000;

// Written once by the crashed thread before the report thread starts (a
// process reports one crash), read by the report thread; static, so a report
// thread that outlives the bounded wait still reads valid memory.
struct TOverflowReport {
  CrashReportProc report;
  EXCEPTION_RECORD record;
  CONTEXT context;
  bool hasContext;
};
TOverflowReport gOverflowReport{};

DWORD WINAPI OverflowReportThread(void*) {
  Report(gOverflowReport.report, gOverflowReport.record,
         gOverflowReport.hasContext ? &gOverflowReport.context : nullptr);
  return 0;
}

// Little stack: only the copies, the thread start and the wait run here.
void ReportFromAnotherThread(CrashReportProc aReport, const EXCEPTION_RECORD& aRecord, const CONTEXT* aContext) {
  gOverflowReport.report = aReport;
  gOverflowReport.record = aRecord;
  gOverflowReport.record.ExceptionRecord = nullptr;  // a chained record stays on the crashed stack
  gOverflowReport.hasContext = aContext != nullptr;
  if (aContext != nullptr) gOverflowReport.context = *aContext;
  HANDLE thread = CreateThread(nullptr, kOverflowReportStack, &OverflowReportThread, nullptr,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return;
  WaitForSingleObject(thread, kOverflowReportWaitMs);
  CloseHandle(thread);
}

// One report per process, whichever hook writes it.
std::atomic<bool> gReported{false};
// Ours while installed (Install/Remove only).
void* gOverflowHandler = nullptr;

// A stack overflow does not reach the unhandled-exception filter under every
// system: the search for a frame handler unwinds the crashed stack (and runs
// the C++ runtime's handlers) on the few kilobytes the overflow left, and
// wine's dispatcher runs out of them there. A vectored handler is called
// before that search; it hands the report over and lets the search go on.
// An overflow that a host frame catches after this is reported all the same.
LONG WINAPI OnVectoredException(EXCEPTION_POINTERS* aPointers) {
  if (aPointers == nullptr || aPointers->ExceptionRecord == nullptr ||
      aPointers->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  CrashReportProc report = gReport.load();
  if (report != nullptr && !gReported.exchange(true)) {
    ReportFromAnotherThread(report, *aPointers->ExceptionRecord, aPointers->ContextRecord);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* aPointers) {
  std::atomic<bool>& sReported = gReported;
  CrashReportProc report = gReport.load();
  if (report != nullptr && aPointers != nullptr && aPointers->ExceptionRecord != nullptr &&
      !sReported.exchange(true)) {
    const EXCEPTION_RECORD& record = *aPointers->ExceptionRecord;
    if (record.ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
      ReportFromAnotherThread(report, record, aPointers->ContextRecord);
    } else {
      Report(report, record, aPointers->ContextRecord);
    }
  }
  LPTOP_LEVEL_EXCEPTION_FILTER previous = gPrevious.load();
  if (previous != nullptr) return previous(aPointers);
  // Nothing before us: end the process without the system's crash dialog.
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

bool CrashHooksInstall(CrashReportProc aReport, CrashReportTemplateProc) {
  gReport.store(aReport);
  LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(OnUnhandledException);
  if (current != OnUnhandledException) gPrevious.store(current);
  if (!gInstalled.exchange(true)) {
    gOverflowHandler = AddVectoredExceptionHandler(0, &OnVectoredException);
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
  if (gOverflowHandler != nullptr) RemoveVectoredExceptionHandler(gOverflowHandler);
  gOverflowHandler = nullptr;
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
