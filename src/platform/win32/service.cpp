// Services on Windows: the Service Control Manager (advapi32), the message
// box (user32) and the shell's "OPEN" verb (shell32).
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>

#include "platform/platform.h"
#include "platform/service.h"

namespace platform {

namespace {

SC_HANDLE Sc(ServiceHandle aHandle) { return reinterpret_cast<SC_HANDLE>(aHandle); }
ServiceHandle Wrap(SC_HANDLE aHandle) { return reinterpret_cast<ServiceHandle>(aHandle); }
const wchar_t* Wide(const std::u16string& aText) { return reinterpret_cast<const wchar_t*>(aText.c_str()); }

bool Failed(DWORD aError) {
  ::SetLastError(aError);
  return false;
}

ServiceOpenResult OpenResult(SC_HANDLE aHandle) {
  ServiceOpenResult result;
  result.handle = Wrap(aHandle);
  result.error = aHandle == nullptr ? GetLastError() : ERROR_SUCCESS;
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Client side.

ServiceOpenResult ServiceManagerOpen() { return OpenResult(OpenSCManagerW(nullptr, nullptr, 0)); }

ServiceOpenResult ServiceOpen(ServiceHandle aManager, const std::u16string& aName, uint32_t aAccess) {
  return OpenResult(OpenServiceW(Sc(aManager), Wide(aName), aAccess));
}

void ServiceHandleClose(ServiceHandle aHandle) {
  if (aHandle != nullptr) CloseServiceHandle(Sc(aHandle));
}

bool ServiceQueryStatus(ServiceHandle aService, ServiceStatus& aStatus) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(Sc(aService), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                            &needed)) {
    return false;
  }
  aStatus.state = status.dwCurrentState;
  aStatus.processId = status.dwProcessId;
  return true;
}

bool ServiceStart(ServiceHandle aService) { return StartServiceW(Sc(aService), 0, nullptr) != FALSE; }

bool ServiceControl(ServiceHandle aService, uint32_t aControl) {
  SERVICE_STATUS status{};
  return ControlService(Sc(aService), aControl, &status) != FALSE;
}

// ---------------------------------------------------------------------------
// User interface bits.

void MessageBoxShow(const std::u16string& aCaption, const std::u16string& aText) {
  MessageBoxW(nullptr, Wide(aText), Wide(aCaption), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

bool ShellOpen(const std::u16string& aFile, const std::u16string& aParameters) {
  ::SetLastError(ERROR_SUCCESS);
  const auto instance = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"OPEN", Wide(aFile), aParameters.empty() ? nullptr : Wide(aParameters), nullptr, SW_SHOWNORMAL));
  if (instance > 32) return true;
  // The shell's own codes below 32 match the Win32 codes for the common cases
  // (2 file not found, 3 path not found, 5 access denied).
  const DWORD error = GetLastError();
  return Failed(error != ERROR_SUCCESS ? error : static_cast<DWORD>(instance));
}


// ---------------------------------------------------------------------------
// Server side.

bool ServiceStateFileWrite(const std::u16string& /*aName*/, uint32_t /*aState*/, uint32_t /*aProcessId*/) {
  return Failed(ERROR_NOT_SUPPORTED);
}

std::string ServiceStateFilePath(const std::u16string& /*aName*/) { return {}; }

bool ServiceStateFileRemove(const std::u16string& /*aName*/) { return Failed(ERROR_NOT_SUPPORTED); }

namespace {

// The one service this process runs. The manager calls the service main
// without a context, so it finds the program through gRunning; the control
// handler gets it as its context.
struct RunningService {
  std::u16string name;
  ServiceProgram program;
  HANDLE stopEvent = nullptr;               // manual reset; set by the stop and shutdown controls
  CriticalSection lock;                     // guards statusHandle, status and ended
  SERVICE_STATUS_HANDLE statusHandle = nullptr;  // set by the service main once registered
  SERVICE_STATUS status{};                  // the state last reported; service main and control handler
  bool ended = false;                       // "stopped" is on its way: report nothing more
};

// Set by ServiceDispatcherRun while the dispatcher runs; read by ServiceMain.
std::atomic<RunningService*> gRunning{nullptr};

// Sets the reported state and reports it; aService.lock must be held.
void Report(RunningService& aService, DWORD aState, DWORD aControls, DWORD aWaitHint) {
  SERVICE_STATUS& status = aService.status;
  const bool pending = aState == SERVICE_START_PENDING || aState == SERVICE_STOP_PENDING;
  status.dwCheckPoint = pending && status.dwCurrentState == aState ? status.dwCheckPoint + 1 : (pending ? 1 : 0);
  status.dwCurrentState = aState;
  status.dwControlsAccepted = aControls;
  status.dwWaitHint = aWaitHint;
  SetServiceStatus(aService.statusHandle, &status);
}

DWORD RunningControls(const RunningService& aService) {
  return SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | (aService.program.acceptPause ? SERVICE_ACCEPT_PAUSE_CONTINUE : 0);
}

// Runs on the dispatcher's thread (the thread of ServiceDispatcherRun).
DWORD WINAPI ControlHandler(DWORD aControl, DWORD /*aEventType*/, LPVOID /*aEventData*/, LPVOID aContext) {
  auto& service = *static_cast<RunningService*>(aContext);
  CriticalSectionGuard guard(service.lock);
  switch (aControl) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      if (!service.ended && service.status.dwCurrentState != SERVICE_STOP_PENDING) {
        Report(service, SERVICE_STOP_PENDING, 0, 10000);
        SetEvent(service.stopEvent);
      }
      return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
      if (!service.program.acceptPause) return ERROR_CALL_NOT_IMPLEMENTED;
      if (!service.ended && service.status.dwCurrentState == SERVICE_RUNNING) {
        Report(service, SERVICE_PAUSED, RunningControls(service), 0);
      }
      return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
      if (!service.program.acceptPause) return ERROR_CALL_NOT_IMPLEMENTED;
      if (!service.ended && service.status.dwCurrentState == SERVICE_PAUSED) {
        Report(service, SERVICE_RUNNING, RunningControls(service), 0);
      }
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// Reports "stopped". The dispatcher may return (and the RunningService go)
// as soon as the manager has this report, so it is the last thing done with
// aService, made from copies outside the lock.
void ReportStopped(RunningService& aService, DWORD aExitCode) {
  SERVICE_STATUS status;
  SERVICE_STATUS_HANDLE handle;
  {
    CriticalSectionGuard guard(aService.lock);
    aService.ended = true;
    status = aService.status;
    handle = aService.statusHandle;
  }
  status.dwCurrentState = SERVICE_STOPPED;
  status.dwControlsAccepted = 0;
  status.dwCheckPoint = 0;
  status.dwWaitHint = 0;
  status.dwWin32ExitCode = aExitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwServiceSpecificExitCode = aExitCode;
  SetServiceStatus(handle, &status);
}

}  // namespace

void ServiceTerminateProcess(uint32_t aExitCode) {
  RunningService* service = gRunning.load(std::memory_order_acquire);
  bool registered = false;
  if (service != nullptr) {
    CriticalSectionGuard guard(service->lock);
    registered = service->statusHandle != nullptr && !service->ended;
  }
  if (registered) ReportStopped(*service, aExitCode);
  ProcessTerminate(aExitCode);
}

namespace {

// Runs on a thread the dispatcher starts for the service.
void WINAPI ServiceMain(DWORD aArgc, LPWSTR* aArgv) {
  RunningService* service = gRunning.load(std::memory_order_acquire);
  if (service == nullptr) return;
  // The manager passes the name it started the service under first.
  const wchar_t* name = aArgc > 0 && aArgv != nullptr && aArgv[0] != nullptr ? aArgv[0] : Wide(service->name);
  const SERVICE_STATUS_HANDLE statusHandle = RegisterServiceCtrlHandlerExW(name, ControlHandler, service);
  if (statusHandle == nullptr) return;
  {
    CriticalSectionGuard guard(service->lock);
    service->statusHandle = statusHandle;
    service->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    Report(*service, SERVICE_START_PENDING, 0, 10000);
  }
  const ServiceProgram& program = service->program;
  if (program.start != nullptr && !program.start(program.context)) {
    ReportStopped(*service, 1);
    return;
  }
  {
    CriticalSectionGuard guard(service->lock);
    Report(*service, SERVICE_RUNNING, RunningControls(*service), 0);
  }
  DWORD exitCode = 0;
  if (program.run != nullptr) {
    exitCode = program.run(program.context, service->stopEvent);
  } else {
    WaitForSingleObject(service->stopEvent, INFINITE);
  }
  {
    CriticalSectionGuard guard(service->lock);
    if (service->status.dwCurrentState != SERVICE_STOP_PENDING) Report(*service, SERVICE_STOP_PENDING, 0, 10000);
  }
  ReportStopped(*service, exitCode);
}

}  // namespace

bool ServiceDispatcherRun(const std::u16string& aName, const ServiceProgram& aProgram) {
  RunningService service;
  service.name = aName;
  service.program = aProgram;
  service.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (service.stopEvent == nullptr) return false;
  RunningService* expected = nullptr;
  if (!gRunning.compare_exchange_strong(expected, &service, std::memory_order_acq_rel)) {
    CloseHandle(service.stopEvent);
    return Failed(ERROR_SERVICE_ALREADY_RUNNING);  // one service per process
  }
  std::u16string tableName = aName;
  SERVICE_TABLE_ENTRYW table[] = {{reinterpret_cast<wchar_t*>(tableName.data()), ServiceMain}, {nullptr, nullptr}};
  const bool dispatched = StartServiceCtrlDispatcherW(table) != FALSE;
  const DWORD error = GetLastError();
  gRunning.store(nullptr, std::memory_order_release);
  CloseHandle(service.stopEvent);
  return dispatched || Failed(error);
}

bool ServiceCreate(const std::u16string& aName, const std::u16string& aCommandLine) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) return false;
  SC_HANDLE service = CreateServiceW(manager, Wide(aName), Wide(aName), SERVICE_QUERY_STATUS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     Wide(aCommandLine), nullptr, nullptr, nullptr, nullptr, nullptr);
  const DWORD error = GetLastError();
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return service != nullptr || Failed(error);
}

bool ServiceDelete(const std::u16string& aName) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, 0);
  if (manager == nullptr) return false;
  SC_HANDLE service = OpenServiceW(manager, Wide(aName), DELETE);
  bool deleted = false;
  DWORD error = GetLastError();
  if (service != nullptr) {
    deleted = DeleteService(service) != FALSE;
    error = GetLastError();
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return deleted || Failed(error);
}

bool ServiceSetCommandLine(const std::u16string& aName, const std::u16string& aCommandLine) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, 0);
  if (manager == nullptr) return false;
  SC_HANDLE service = OpenServiceW(manager, Wide(aName), SERVICE_CHANGE_CONFIG);
  bool changed = false;
  DWORD error = GetLastError();
  if (service != nullptr) {
    changed = ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                   Wide(aCommandLine), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != FALSE;
    error = GetLastError();
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return changed || Failed(error);
}

}  // namespace platform
