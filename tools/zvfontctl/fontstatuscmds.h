// zvfontctl's view of the session's fonts, as the font status monitor
// reports them to the service:
//
//   fonts list    the snapshot the library would send now (the fonts this
//                 session can enumerate), by family, for a person; needs no
//                 service
//   fonts watch [--count N] [--timeout-ms N] [--period-ms N]
//                 connects and offers to pass font changes through (so the
//                 service can make this client responsible); then checks the
//                 session's fonts every N ms (default 1000) and, for each
//                 change, prints the new snapshot's summary and the fonts
//                 added and removed, and reports the change to the library as
//                 a host reports a font change. Prints "watching" once it
//                 has offered; ends after N changes (default: at the
//                 time-out, 30 s).
#pragma once

#include <string>
#include <vector>

#include "cmdline.h"
#include "fontlibapi/fontlibapi.h"

namespace zvfontctl {

// "fonts list": the process's exit code.
int FontsList(const TCommandLine& aLine);
// "fonts watch" on a connected, ready client: the process's exit code.
int FontsWatch(IZVFMSClient* aClient, const TCommandLine& aLine);

}  // namespace zvfontctl
