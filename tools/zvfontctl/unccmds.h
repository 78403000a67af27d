// zvfontctl's UNC locating commands, on a client that is connected and ready.
// The host offers locating (it holds IFontLibUNCLocator) and asks the service,
// over a control connection of its own (tools/zvfmsd/unccontrol.h), to use it:
//
//   index FOLDER [--recursive]   progress lines while the library indexes
//                                FOLDER for the service, then a summary
//   grab FILE                    the service fetches FILE through the library;
//                                the bytes must equal the file's (exit code 1 if not)
#pragma once

#include <string>
#include <vector>

#include "cmdline.h"
#include "fontlibapi/fontlibapi.h"

namespace zvfontctl {

bool IsUNCCommand(const std::string& aWord);
int UNCCommand(IZVFMSClient* aClient, const TCommandLine& aLine);

}  // namespace zvfontctl
