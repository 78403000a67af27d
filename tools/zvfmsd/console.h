// The stand-in service's own output: one line per notable event, written
// whole so that lines of different connection threads never interleave.
#pragma once

#include <string>

#include "utils/safeformat.h"

namespace zvfmsd {

// Off for --quiet (tests); set before any thread prints.
void SetConsoleQuiet(bool aQuiet);
// Prints "[zvfmsd] " + aLine and a line break, and flushes.
void SayLine(const std::string& aLine);

template <class... Args>
void Say(std::string_view aFormat, const Args&... aArgs) {
  SayLine(SafeFormat(aFormat, aArgs...));
}

// Always shown, also with --quiet (start-up errors).
void ComplainLine(const std::string& aLine);

}  // namespace zvfmsd
