// The stand-in service's command line. Every option scripts one behaviour
// of the service that a test or the demo wants to see from the client's
// side; without options it behaves as the real service does when all is well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dirtyaapie/errorcodes.h"
#include "faults.h"
#include "zvfmsapi/status.h"

namespace zvfmsd {

struct TZvfmsdOptions {
  std::u16string fPipeName;      // --pipe NAME (default: the service's real pipe)
  std::u16string fServiceName;   // --service NAME (default "ZVfms")
  // --status ready|starting|stopping|fatal: the status sent once the
  // handshake has succeeded. Anything but ready refuses the connection: the
  // status is sent and the pipe closed.
  TZVFMSStatusCode fStatus = TZVFMSStatusCode::scReady;
  std::u16string fMessage;       // --message TEXT (default: a text for the status)
  TZVFMSErrorCode fErrorCode = TZVFMSErrorCode::ecUnknown;  // --error-code N
  // --status-count N: only the first N connections get fStatus, later ones
  // scReady (a service that finishes starting). 0: every connection.
  uint32_t fStatusCount = 0;
  // --refuse-handshake CODE: every handshake is refused with this fail code
  // (1..255; 5 is "Application rejected"). 0: handshakes are accepted.
  uint8_t fRefuseHandshake = 0;
  // --drop-after-handshake: the pipe is closed right after a successful
  // handshake, before any status.
  bool fDropAfterHandshake = false;
  // --bad-iden-magic: INIT is answered with an identity packet whose magic is
  // wrong, which the client must refuse.
  bool fBadIdenMagic = false;
  bool fQuiet = false;           // --quiet: no event lines
  // --snapshot-log FILE: every font snapshot a client sends is appended to
  // FILE as one record (UTF-8 path; empty: none).
  std::string fSnapshotLog;
  // --catalogue system: the fonts are the machine's (the library's font
  // enumeration) instead of the built-in ones; --catalogue builtin (the
  // default) keeps the small fixed model the tests rely on.
  bool fSystemCatalogue = false;
  // --font FILE (repeatable, UTF-8 paths): font files added to the catalogue;
  // previews and summaries of them are read from the file.
  std::vector<std::string> fFontFiles;
  // --state DIR: where the model is kept (UTF-8; model.db in it). Linux
  // builds; the default is DefaultStateDir (store/openstore.h).
  std::string fStateDir;
  // --memory: the model lives for this run only (always so on Windows).
  bool fMemory = false;
  // --fault KIND (repeatable): faults the service plays (faults.h).
  TFaultOptions fFaults;
};

// The outcome of reading the command line: run the service, or end with
// fExitCode after printing fText (the help or the version on stdout; a
// usage error on stderr: the word that is wrong, then the usage).
struct TOptionsOutcome {
  bool fRun = true;
  int fExitCode = 0;
  bool fToStdout = false;
  std::string fText;
};
// One parser (CLI11) for the whole command line, program name included.
TOptionsOutcome ParseOptions(int argc, const char* const* argv, TZvfmsdOptions& aOptions);

// "scReady", "scStarting", ...
const char* StatusName(TZVFMSStatusCode aStatus);

}  // namespace zvfmsd
