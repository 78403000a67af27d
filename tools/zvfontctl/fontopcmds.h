// zvfontctl's font operations, on a client that is connected and ready: the
// files go to the service as one operation, the service hands them back as a
// work queue that this client's library carries out, and the outcome of each
// file is printed from the service's report. Waits at most 20 s.
//
//   fonts load FILE...     load the fonts for the session (until unloaded)
//   fonts unload FILE...   take one load of each file back
#pragma once

#include <string>
#include <vector>

#include "fontlibapi/fontlibapi.h"

namespace zvfontctl {

// True for "fonts load" and "fonts unload" (aArgs: the command and its words).
bool IsFontOperationCommand(const std::vector<std::string>& aArgs);
// Returns the process's exit code: 0 when every file did what was asked.
int FontOperationCommand(IZVFMSClient* aClient, const std::vector<std::string>& aArgs);

}  // namespace zvfontctl
