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

#include "cmdline.h"
#include "fontlibapi/fontlibapi.h"

namespace zvfontctl {

// "fonts load" and "fonts unload".
// Returns the process's exit code: 0 when every file did what was asked.
int FontOperationCommand(IZVFMSClient* aClient, const TCommandLine& aLine);

}  // namespace zvfontctl
