// A tiny service program for the service controller's tests.
//   zvf_service_stub --service NAME   runs as service NAME under the service
//                                     manager until it is stopped (pause and
//                                     continue accepted); exit code 3 when no
//                                     manager started it
//   zvf_service_stub --leave NAME     describes service NAME as running by
//                                     this process and ends without removing
//                                     the description (as a killed service)
//   zvf_service_stub /<switch> ...    writes its arguments, one per line, to
//                                     "<own path>.args" (whole or not at all)
//                                     and ends with 0: what Install and
//                                     ShellOpen hand it can be read back
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "platform/service.h"

namespace {

uint32_t RunUntilStopped(void* /*aContext*/, platform::Handle aStopEvent) {
  return platform::WaitOne(aStopEvent, platform::kInfinite) == platform::kWaitObject0 ? 0 : 1;
}

int RecordArguments(int argc, char** argv) {
  const std::string target = platform::CurrentExecutablePath() + ".args";
  const std::string temporary = target + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    if (!out.flush()) return 4;
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  return error ? 5 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--service") == 0) {
    platform::ServiceProgram program;
    program.run = RunUntilStopped;
    program.acceptPause = true;
    return platform::ServiceDispatcherRun(platform::Utf8ToUtf16(argv[2]), program) ? 0 : 3;
  }
#ifndef _WIN32
  if (argc == 3 && std::strcmp(argv[1], "--leave") == 0) {
    return platform::ServiceStateFileWrite(platform::Utf8ToUtf16(argv[2]), platform::kServiceRunning,
                                           platform::CurrentProcessId())
               ? 0
               : 6;
  }
#endif
  if (argc >= 2 && argv[1][0] == '/') return RecordArguments(argc, argv);
  std::fprintf(stderr, "usage: zvf_service_stub --service NAME | --leave NAME | /<switch> ...\n");
  return 2;
}
