// zvfontctl's request/answer features on a client that is connected and
// ready: each subcommand asks once, waits (at most 10 s) for the answer's
// callback, decodes the blocks (docs/blocks.md) and prints them.
//
//   views active | all | resource-errors | list [SECTION] | named NAME | group ID [--recursive]
//   preview FONT_ID TEXT [PIXELS]
//   summary [FONT_ID...]
//   groups list | add NAME [PARENT_ID] | delete ID | move ID PARENT_ID
//   tags list | add FONT_ID TAG... | remove FONT_ID TAG...
//   libraries list | add NAME PATH | remove ID
#pragma once

#include <string>
#include <vector>

#include "cmdline.h"
#include "fontlibapi/fontlibapi.h"

namespace zvfontctl {

// True for the words above.
bool IsFeatureCommand(const std::string& aWord);
// aLine: the command, checked. Returns the process's exit code.
int FeatureCommand(IZVFMSClient* aClient, const TCommandLine& aLine);

}  // namespace zvfontctl
