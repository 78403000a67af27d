// zvfontctl's help: every subcommand with its forms and an example.
#pragma once

#include <string>

namespace zvfontctl {

// Prints the whole list (zvfontctl --help) to stdout.
void PrintHelp();
// Prints one subcommand's forms and example; false for an unknown name.
bool PrintCommandHelp(const std::string& aCommand);
// True when aCommand names a subcommand.
bool IsCommand(const std::string& aCommand);

}  // namespace zvfontctl
