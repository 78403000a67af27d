// zvfontctl's command line: one parser (CLI11) for every command, run before
// the library is loaded, so that a usage error never needs the service.
// The commands read what they were asked from TCommandLine, already checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvfontctl {

// The exit codes (zvfontctl --help lists them).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;      // the request failed: the service refused it, a file could not be read
inline constexpr int kExitUsage = 2;       // the command line is wrong
inline constexpr int kExitNoService = 3;   // no service to talk to, or it ended the connection
inline constexpr int kExitNoLibrary = 4;   // the library could not be loaded or lacks an export
inline constexpr int kExitTimedOut = 5;    // a watch saw nothing within its time

struct TCommandLine {
  // Options every command takes.
  std::string fLibPath;  // empty: the default library (DefaultLibraryName in main.cpp)
  bool fVerbose = false;  // connection chatter on stderr
  bool fJson = false;     // one JSON document on stdout

  std::string fCommand;  // "groups"
  std::string fAction;   // "add"; empty for a command without actions

  // What the commands take, by kind (each command uses the fields it names).
  std::string fName;                // a group, view, library name; a font (id, family or file); a folder or file
  std::string fPath;                // libraries add: the folder
  uint32_t fFontId = 0;             // tags add/remove
  std::vector<std::string> fTexts;  // tags, font files, settings words, in command-line order
  std::vector<uint32_t> fIds;       // font ids, ignored-font ids
  int32_t fId = 0;                  // a group, library, plug-in id
  int32_t fParentId = 0;            // groups add/move: the parent (0: top level)
  uint32_t fSection = 0;            // views list
  bool fRecursive = false;          // views group, index

  // preview
  std::string fText = "The quick brown fox jumps over the lazy dog";
  uint32_t fPixelSize = 24;
  uint32_t fWidth = 0;
  uint32_t fHeight = 0;
  std::string fOutput;

  bool fFontFile = false;  // summary --font FONT: what the font's file says

  // Waits.
  uint32_t fHoldMs = 0;
  uint32_t fCount = 1;
  uint32_t fTimeoutMs = 10000;
  uint32_t fPeriodMs = 1000;
};

// The outcome of parsing: kExitOk with aLine filled, or another exit code
// with what to print (the help, the version, or the one line that says what
// is wrong; aToStdout tells where it goes).
struct TParseResult {
  int fExitCode = kExitOk;
  bool fDone = false;      // nothing more to do (help, version, an error): print fText and exit
  bool fToStdout = false;  // help and version go to stdout, errors to stderr
  std::string fText;
};

TParseResult ParseCommandLine(int argc, const char* const* argv, TCommandLine& aLine);

// Whether a command talks to the service (and so loads the library).
bool NeedsLibrary(const TCommandLine& aLine);

}  // namespace zvfontctl
