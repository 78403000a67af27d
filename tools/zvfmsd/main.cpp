// zvfmsd: the stand-in font management service. It serves the service's
// pipe with the library's own protocol code in the server role, so that the
// library, its tests and the demo have a service to talk to.
//
// zvfmsd --help lists the options (options.cpp).
//
// On Windows it runs as a real service when the Service Control Manager
// starts it (register it with its options on the command line), and as a
// console program otherwise; Ctrl+C ends it. Elsewhere it is a console
// program that publishes its state as service NAME in the runtime directory
// (running while it serves the pipe, gone when it has ended); SIGINT and
// SIGTERM end it cleanly.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "console.h"
#include "options.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/service.h"
#include "standinservice.h"
#include "store/openstore.h"

namespace {

using zvfmsd::Say;
using zvfmsd::TStandInService;

// The state others see through the service manager's queries. Windows: the
// manager keeps it for a service; a console run shows nothing there.
void PublishState(const std::u16string& aService, uint32_t aState) {
#ifndef _WIN32
  if (!platform::ServiceStateFileWrite(aService, aState, platform::CurrentProcessId())) {
    zvfmsd::ComplainLine("cannot publish the service state: " + platform::ErrorText(platform::LastError()));
  }
#else
  (void)aService;
  (void)aState;
#endif
}

void WithdrawState(const std::u16string& aService) {
#ifndef _WIN32
  platform::ServiceStateFileRemove(aService);
#else
  (void)aService;
#endif
}

bool StartService(TStandInService& aService) {
  try {
    aService.Start();
    return true;
  } catch (const std::exception& e) {
    zvfmsd::ComplainLine(std::string("cannot start: ") + e.what());
    aService.Stop();
    return false;
  }
}

void Announce(const TStandInService& aService, const char* aHow) {
  const zvfmsd::TZvfmsdOptions& options = aService.Options();
  Say("service \"%s\" (process %u) serves pipe \"%s\" %s", options.fServiceName, platform::CurrentProcessId(),
      options.fPipeName, aHow);
  std::string behaviour = std::string("after a handshake it sends ") + zvfmsd::StatusName(options.fStatus);
  if (options.fStatusCount != 0) behaviour += SafeFormat(" to the first %u connection(s), then scReady", options.fStatusCount);
  if (options.fRefuseHandshake != 0) behaviour = SafeFormat("it refuses every handshake (code %u)", options.fRefuseHandshake);
  if (options.fDropAfterHandshake) behaviour = "it drops every connection after the handshake";
  if (options.fBadIdenMagic) behaviour = "it answers INIT with a wrong magic";
  Say("%s", behaviour);
}

// Run by the service manager (Windows).
bool ServiceStart(void* aContext) { return StartService(*static_cast<TStandInService*>(aContext)); }

uint32_t ServiceRun(void* aContext, platform::Handle aStopEvent) {
  auto& service = *static_cast<TStandInService*>(aContext);
  Announce(service, "as a service");
  platform::WaitOne(aStopEvent, platform::kInfinite);
  Say("stopping");
  service.Stop();
  return 0;
}

// The process that already serves service aName, as the service manager
// knows it (0: none runs).
uint32_t RunningInstance(const std::u16string& aName) {
  platform::ServiceStatus status;
  const platform::ServiceOpenResult manager = platform::ServiceManagerOpen();
  if (manager.handle == nullptr) return 0;
  const platform::ServiceOpenResult service =
      platform::ServiceOpen(manager.handle, aName, platform::kServiceQueryStatusAccess);
  const bool known = service.handle != nullptr && platform::ServiceQueryStatus(service.handle, status);
  platform::ServiceHandleClose(service.handle);
  platform::ServiceHandleClose(manager.handle);
  if (!known || status.state == platform::kServiceStopped || status.state == 0) return 0;
  return status.processId != 0 && status.processId != platform::CurrentProcessId() ? status.processId : 0;
}

int RunConsole(TStandInService& aService) {
  const std::u16string& name = aService.Options().fServiceName;
  // A second copy would fail on the pipe with a bare "access denied": say who
  // serves it instead.
  if (const uint32_t other = RunningInstance(name); other != 0) {
    zvfmsd::ComplainLine(SafeFormat("service \"%s\" is already running (process %u)", name, other));
    return 1;
  }
  // Installed first: a request to end that comes while starting is kept.
  const platform::Handle terminate = platform::TerminationRequestEvent();
  PublishState(name, platform::kServiceStartPending);
  if (!StartService(aService)) {
    WithdrawState(name);
    return 1;
  }
  PublishState(name, platform::kServiceRunning);
  Announce(aService, "(Ctrl+C ends it)");
  platform::WaitOne(terminate, platform::kInfinite);
  Say("stopping");
  PublishState(name, platform::kServiceStopPending);
  aService.Stop();
  WithdrawState(name);
  Say("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  zvfmsd::TZvfmsdOptions options;
  const zvfmsd::TOptionsOutcome parsed = zvfmsd::ParseOptions(argc, argv, options);
  if (!parsed.fRun) {
    std::fputs(parsed.fText.c_str(), parsed.fToStdout ? stdout : stderr);
    return parsed.fExitCode;
  }
  zvfmsd::SetConsoleQuiet(options.fQuiet);
  // The kept model is read before anything is served: a state it cannot use
  // ends it here with its own exit code.
  const zvfmsd::TStoreOpening store = zvfmsd::OpenModelStore(options.fStateDir, options.fMemory);
  if (store.fStore == nullptr) {
    zvfmsd::ComplainLine("cannot use the state: " + store.fError);
    return store.fExitCode;
  }
  Say("the model is kept %s", store.fStore->Where());
  TStandInService service(options, *store.fStore);

  platform::ServiceProgram program;
  program.context = &service;
  program.start = &ServiceStart;
  program.run = &ServiceRun;
  if (platform::ServiceDispatcherRun(options.fServiceName, program)) return 0;
  if (platform::LastError() != platform::kErrorFailedServiceControllerConnect) {
    zvfmsd::ComplainLine("the service manager failed us: " + platform::ErrorText(platform::LastError()));
    return 1;
  }
  return RunConsole(service);
}
