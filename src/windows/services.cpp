/*
 * Drives one service through the platform's service-manager calls. The constructor opens a manager
 * handle that is kept for the object's life, and Refresh reopens the service handle that every
 * other method uses. Status and ProcessId ask the manager afresh through QueryStatus, which fails
 * whenever no service handle is open. Failed starts and stops go through ShowLastError, which
 * appends the platform's error text and hands the result to the overridable ShowFailure. Install
 * and Uninstall only launch the service's own program with switches.
 */
#include "windows/services.h"

#include "platform/platform.h"

TServiceController::TServiceController(const std::u16string& aPath, const std::u16string& aServiceName)
    : fName(aServiceName), fPath(aPath) {
  const platform::ServiceOpenResult manager = platform::ServiceManagerOpen();
  // RaiseError throws here, so a controller never exists without a manager handle; the destructor
  // does not run for a constructor that throws.
  if (manager.handle == nullptr) {
    RaiseError("Create: Failed to connect to ServiceControlManager : %s", platform::ErrorText(manager.error));
  }
  fSCMHandle = manager.handle;
  Refresh();
}

TServiceController::~TServiceController() {
  platform::ServiceHandleClose(fSvcHandle);
  platform::ServiceHandleClose(fSCMHandle);
}

void TServiceController::Refresh() {
  // Closing first lets Refresh be called again and again without keeping an old handle. Nulling
  // before the reopen means a failed open reads as not installed.
  platform::ServiceHandleClose(fSvcHandle);
  fSvcHandle = nullptr;
  platform::ServiceOpenResult service = platform::ServiceOpen(fSCMHandle, fName, platform::kServiceAllAccess);
  // A user without the right to control the service may still see it.
  if (service.handle == nullptr && service.error == platform::kErrorAccessDenied) {
    service = platform::ServiceOpen(fSCMHandle, fName, platform::kServiceQueryStatusAccess);
  }
  fSvcHandle = service.handle;
}

bool TServiceController::QueryStatus(platform::ServiceStatus& aStatus) const {
  return fSvcHandle != nullptr && platform::ServiceQueryStatus(fSvcHandle, aStatus);
}

uint32_t TServiceController::Status() const {
  // Not installed is answered as 0 before the manager is asked, so 0 never collides with a real
  // state, which starts at 1.
  if (!IsInstalled()) return 0;
  platform::ServiceStatus status;
  return QueryStatus(status) ? status.state : kStatusUnknown;
}

uint32_t TServiceController::ProcessId() const {
  platform::ServiceStatus status;
  return QueryStatus(status) ? status.processId : 0;
}

std::u16string TServiceController::StatusText(uint32_t aStatus) {
  switch (aStatus) {
    case 0: return u"Not installed";
    case platform::kServiceStopped: return u"Stopped";
    case platform::kServiceStartPending: return u"Start pending";
    case platform::kServiceStopPending: return u"Stop pending";
    case platform::kServiceRunning: return u"Running";
    case platform::kServiceContinuePending: return u"Continue pending";
    case platform::kServicePausePending: return u"Pause pending";
    case platform::kServicePaused: return u"Paused";
    default: return u"<Unknown>";
  }
}

void TServiceController::StartService() {
  if (!IsInstalled()) return;
  // Continuing a paused service goes through a control call instead of a start, and its result is
  // not checked.
  if (IsPaused()) {
    platform::ServiceControl(fSvcHandle, platform::kServiceControlContinue);
    return;
  }
  if (!platform::ServiceStart(fSvcHandle)) ShowLastError(u"Failed to start service: ", platform::LastError());
}

void TServiceController::StopService() {
  if (!IsInstalled()) return;
  if (!platform::ServiceControl(fSvcHandle, platform::kServiceControlStop)) {
    ShowLastError(u"Failed to stop service: ", platform::LastError());
  }
}

void TServiceController::PauseService() {
  if (!IsInstalled()) return;
  platform::ServiceControl(fSvcHandle, platform::kServiceControlPause);
}

// ShellOpen returns without waiting, so call Refresh afterwards to see the change; until then
// IsInstalled still reflects the old handle.
void TServiceController::Install() { platform::ShellOpen(fPath, u"/install /silent"); }

void TServiceController::Uninstall() { platform::ShellOpen(fPath, u"/uninstall /silent"); }

void TServiceController::ShowLastError(const char16_t* aWhat, uint32_t aError) const {
  ShowFailure(aWhat + platform::Utf8ToUtf16(platform::ErrorText(aError)));
}

void TServiceController::ShowFailure(const std::u16string& aText) const { platform::MessageBoxShow(fName, aText); }
