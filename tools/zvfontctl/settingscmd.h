// zvfontctl settings: print and change the user's settings through
// IFontLibSettings on a client that is connected and ready.
//
//   settings get SECTION NAME        the value's text (and its typed readings)
//   settings get SECTION             whether the section exists
//   settings set SECTION NAME VALUE  write the text, wait until the service has it
//   settings watch SECTION NAME [--timeout-ms N]
//                                    print the value, then each new value the
//                                    service pushes, until one change was seen
#pragma once

#include <string>
#include <vector>

#include "cmdline.h"
#include "fontlibapi/fontlibapi.h"

namespace zvfontctl {

// aLine: the command, checked. Returns the process's exit code.
int SettingsCommand(IZVFMSClient* aClient, const TCommandLine& aLine);

}  // namespace zvfontctl
