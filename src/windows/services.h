// TServiceController: one service as the service manager sees it — whether
// it is installed, its state, and start, stop, pause, continue, install and
// uninstall.
//
// The service handle is opened by Refresh only; every query works on the
// handle of the last Refresh, so a service installed since then is seen only
// after the next one. State queries ask the manager afresh each time.
//
// No locking: one controller is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/service.h"
#include "utils/exceptions.h"

class TServiceController : public TObjectEx {
  ZVF_OBJECT("TServiceController", Exception)
 public:
  // What Status reports when the service is installed but its state could
  // not be read (StatusMsg "<Unknown>").
  static constexpr uint32_t kStatusUnknown = 0xFFFFFFFF;

  // Connects to the service manager (connect access only) and refreshes.
  // aPath names the service's own program, for Install and Uninstall only.
  // Raises "Create: Failed to connect to ServiceControlManager : <error text>"
  // when the manager cannot be reached.
  TServiceController(const std::u16string& aPath, const std::u16string& aServiceName);
  ~TServiceController() override;

  // Reopens the service: all access, or query access only when all access is
  // denied; any other failure leaves it not installed. Raises nothing.
  void Refresh();

  // Whether the last Refresh opened the service; asks nothing.
  bool IsInstalled() const noexcept { return fSvcHandle != nullptr; }
  // 0 when not installed, else the current state (1 stopped .. 7 paused), or
  // kStatusUnknown when the state cannot be read.
  uint32_t Status() const;
  bool IsRunning() const { return Status() == platform::kServiceRunning; }
  bool IsPaused() const { return Status() == platform::kServicePaused; }
  bool IsStopped() const { return Status() == platform::kServiceStopped; }
  // The text for Status ("Not installed", "Running", ..., "<Unknown>").
  std::u16string StatusMsg() const { return StatusText(Status()); }
  // The text for any status value.
  static std::u16string StatusText(uint32_t aStatus);
  // The process id the service reports (0 when it has none); 0 when not
  // installed or unknown.
  uint32_t ProcessId() const;

  // Continues a paused service, else starts it; a failed start is shown to
  // the user ("Failed to start service: " + the error text).
  void StartService();
  // Sends stop; a failure is shown ("Failed to stop service: " + error text).
  void StopService();
  // Sends pause; the result is not looked at.
  void PauseService();
  // Let the service's own program register or unregister itself
  // ("/install /silent", "/uninstall /silent"); nothing waits for it.
  void Install();
  void Uninstall();

  const std::u16string& Name() const noexcept { return fName; }
  const std::u16string& Path() const noexcept { return fPath; }

 protected:
  // Tells the user about a failed start or stop: a message box captioned with
  // the service's name. A test replaces it to see the text.
  virtual void ShowFailure(const std::u16string& aText) const;

 private:
  bool QueryStatus(platform::ServiceStatus& aStatus) const;
  void ShowLastError(const char16_t* aWhat, uint32_t aError) const;

  std::u16string fName;
  std::u16string fPath;
  platform::ServiceHandle fSCMHandle = nullptr;  // open for the object's lifetime
  platform::ServiceHandle fSvcHandle = nullptr;  // null: not installed or not openable
};
