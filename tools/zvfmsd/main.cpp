// zvfmsd: the stand-in font management service. It serves the service's
// pipe with the library's own protocol code in the server role, so that the
// library, its tests and the demo have a service to talk to.
//
//   zvfmsd [--pipe NAME] [--service NAME] [--status ready|starting|stopping|fatal]
//          [--message TEXT] [--error-code N] [--status-count N]
//          [--refuse-handshake CODE] [--drop-after-handshake] [--bad-iden-magic] [--quiet]
//          [--snapshot-log FILE] [--fault kill-after=N|slow=SIGN:MS|cut-answer|cut-request]...
//          [--catalogue builtin|system] [--font FILE]...
//
// On Windows it runs as a real service when the Service Control Manager
// starts it (register it with its options on the command line), and as a
// console program otherwise; Ctrl+C ends it. Elsewhere it is a console
// program that publishes its state as service NAME in the runtime directory
// (running while it serves the pipe, gone when it has ended); SIGINT and
// SIGTERM end it cleanly.
#include <exception>
#include <string>
#include <vector>

#include "console.h"
#include "options.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/service.h"
#include "standinservice.h"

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

int RunConsole(TStandInService& aService) {
  const std::u16string& name = aService.Options().fServiceName;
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
  std::vector<std::string> args(argv + 1, argv + argc);
  zvfmsd::TZvfmsdOptions options;
  std::string error;
  if (!zvfmsd::ParseOptions(args, options, error)) {
    zvfmsd::ComplainLine(error);
    zvfmsd::ComplainLine(zvfmsd::UsageText());
    return 2;
  }
  zvfmsd::SetConsoleQuiet(options.fQuiet);
  TStandInService service(options);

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
