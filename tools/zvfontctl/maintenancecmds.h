// zvfontctl's plug-in, cycle, registry fixer and ignored-fonts features and
// the change watcher, on a client that is connected and ready. Each request
// subcommand asks once, waits (at most 10 s) for the answer's callback,
// decodes the block (docs/blocks.md) and prints it; watch prints every change
// notification as it arrives.
//
//   plugins list | install ID | uninstall ID | update ID
//   cycle
//   registry list | scan
//   ignored list | unignore ID...
//   watch [--count N] [--timeout-ms N]   prints "watching" once subscribed, ends after
//                                        N notifications (default: at the time-out, 30 s)
#pragma once

#include <string>
#include <vector>

#include "cmdline.h"
#include "fontlibapi/fontlibapi.h"

namespace zvfontctl {

// True for the words above.
bool IsMaintenanceCommand(const std::string& aWord);
// aLine: the command, checked. Returns the process's exit code.
int MaintenanceCommand(IZVFMSClient* aClient, const TCommandLine& aLine);

}  // namespace zvfontctl
