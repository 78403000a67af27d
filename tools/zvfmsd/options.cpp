/*
 * Turns the command line into TZvfmsdOptions with one CLI11 parser. It starts from the real
 * service's pipe and service names, registers each option with a check that rejects a bad value
 * during parsing, and only after a successful parse converts the collected text values (pipe,
 * service, status, codes, catalogue, message) into option fields. Help and version end the run
 * with exit code 0 and text for stdout; any other parse error ends it with code 2, the error and
 * the usage. Font file paths are made absolute last.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <filesystem>

#include "fontlib/client.h"
#include "platform/platform.h"
#include "store/openstore.h"
#include "zvfversion.h"

namespace zvfmsd {

namespace {

// Maps the four --status words to codes; any other word returns false and leaves aStatus as it
// was.
bool ParseStatus(const std::string& aText, TZVFMSStatusCode& aStatus) {
  if (aText == "ready") {
    aStatus = TZVFMSStatusCode::scReady;
  } else if (aText == "starting") {
    aStatus = TZVFMSStatusCode::scStarting;
  } else if (aText == "stopping") {
    aStatus = TZVFMSStatusCode::scStopping;
  } else if (aText == "fatal") {
    aStatus = TZVFMSStatusCode::scFatalError;
  } else {
    return false;
  }
  return true;
}

// The text sent with the status when --message is absent; the final return covers a value outside
// the four enumerators.
std::u16string DefaultMessage(TZVFMSStatusCode aStatus) {
  switch (aStatus) {
    case TZVFMSStatusCode::scReady: return u"Ready";
    case TZVFMSStatusCode::scStarting: return u"The font management service is still starting";
    case TZVFMSStatusCode::scStopping: return u"The font management service is stopping";
    case TZVFMSStatusCode::scFatalError: return u"The font management service cannot serve clients";
  }
  return u"";
}

}  // namespace

// The enumerator's own spelling; a value outside the enum gives "<unknown status>".
const char* StatusName(TZVFMSStatusCode aStatus) {
  switch (aStatus) {
    case TZVFMSStatusCode::scFatalError: return "scFatalError";
    case TZVFMSStatusCode::scStarting: return "scStarting";
    case TZVFMSStatusCode::scStopping: return "scStopping";
    case TZVFMSStatusCode::scReady: return "scReady";
  }
  return "<unknown status>";
}

TOptionsOutcome ParseOptions(int argc, const char* const* argv, TZvfmsdOptions& aOptions) {
  // A default-constructed endpoint supplies the real names, which stay unless --pipe or --service
  // is given.
  const TServiceEndpoint real;
  aOptions.fPipeName = real.fPipeName;
  aOptions.fServiceName = real.fServiceName;
  // Text values CLI11 fills and the code converts after parsing; an empty pipe or service means
  // the real name is kept, and status and catalogue start at the defaults options.h documents.
  std::string pipe, service, status = "ready", message, catalogue = "builtin";
  // refuse stays 0 (handshakes accepted) when --refuse-handshake is absent, since its range check
  // only runs on a given value.
  uint32_t errorCode = 0, refuse = 0;
  std::vector<std::string> faults;

  CLI::App app("zvfmsd: the stand-in font management service (serves the service's pipe for zvfontlib's clients)",
               "zvfmsd");
  app.set_version_flag("--version", std::string("zvfmsd ") + ZVF_VERSION_TEXT);
  app.footer(
      "On Windows it runs as a real service when the Service Control Manager starts it, and as a console\n"
      "program otherwise; elsewhere it publishes its state as service NAME in the runtime directory.\n"
      "Ctrl+C (SIGINT, SIGTERM) ends it.\n\n"
      "The model (groups, tags, notes, ratings, libraries, views, ignored fonts, plug-in states, the cycle's\n"
      "scan count, the settings) is "
#ifdef _WIN32
      "kept in memory only in this Windows build: it starts afresh with every run\n"
      "(there is no SQLite for it here); --memory is accepted and changes nothing.\n\n"
#else
      "kept in the SQLite database model.db of the state directory (--state;\n"
      "default $XDG_DATA_HOME/zvfmsd, else ~/.local/share/zvfmsd); a change is on disk before it is answered.\n"
      "--memory keeps it for this run only. The machine's font catalogue is always read afresh.\n\n"
#endif
      "Exit codes: 0 ended when asked; 1 could not serve (already running, the pipe refused);\n"
      "2 the command line is wrong; 3 a fault it was told to play ended it (--fault kill-after);\n"
      "4 the database is damaged or not zvfmsd's; 5 the database is of a newer zvfmsd;\n"
      "6 the state directory or database cannot be written, or another process uses it.\n"
      "A database refused with 4 or 5 is left exactly as it was.");
  app.get_formatter()->column_width(36);
  app.add_option("--pipe", pipe, "the pipe to serve (default: the service's real pipe)")
      ->check([](const std::string& aValue) {
        return aValue.empty() || aValue.find('\\') != std::string::npos ? "not a pipe name: \"" + aValue + "\""
                                                                          : std::string();
      });
  app.add_option("--service", service, "the service name to publish (default ZVfms)")->check([](const std::string& aValue) {
    return aValue.empty() ? std::string("the service name is empty") : std::string();
  });
  app.add_option("--status", status, "the status sent after a handshake; anything but ready refuses the client")
      ->check(CLI::IsMember({"ready", "starting", "stopping", "fatal"}));
  CLI::Option* messageOption = app.add_option("--message", message, "the status's text (default: one for the status)");
  app.add_option("--error-code", errorCode, "the error code sent with the status");
  app.add_option("--status-count", aOptions.fStatusCount,
                 "only the first N connections get --status, later ones ready (0: all)");
  app.add_option("--refuse-handshake", refuse, "refuse every handshake with this fail code (5: application rejected)")
      ->check(CLI::Range(1u, 255u));
  app.add_flag("--drop-after-handshake", aOptions.fDropAfterHandshake, "close the pipe right after a handshake");
  app.add_flag("--bad-iden-magic", aOptions.fBadIdenMagic, "answer INIT with a wrong magic");
  app.add_flag("--quiet", aOptions.fQuiet, "no event lines");
  app.add_option("--snapshot-log", aOptions.fSnapshotLog, "append every font snapshot a client sends to FILE")
      ->check([](const std::string& aValue) {
        return aValue.empty() ? std::string("the snapshot log's path is empty") : std::string();
      });
  app.add_option("--catalogue", catalogue, "the fonts: the small built-in set, or this machine's")
      ->check(CLI::IsMember({"builtin", "system"}));
  app.add_option("--font", aOptions.fFontFiles, "a font file to add to the catalogue (repeatable)")
      ->check(CLI::ExistingFile)
      ->allow_extra_args(false);
  app.add_option("--fault", faults, "kill-after=N|slow=SIGN:MS|cut-answer|cut-request (repeatable)")
      ->allow_extra_args(false)
      ->check([&aOptions](const std::string& aValue) {
        std::string error;
        return ParseFault(aValue, aOptions.fFaults, error) ? std::string() : error;
      });

#ifndef _WIN32
  CLI::Option* stateOption =
      app.add_option("--state", aOptions.fStateDir, "the directory that keeps the model (made if missing)")
          ->check([](const std::string& aValue) {
            return aValue.empty() ? std::string("the state directory's path is empty") : std::string();
          });
  // Giving both --memory and --state is a parse error (exit 2).
  app.add_flag("--memory", aOptions.fMemory, "keep the model in memory for this run only")->excludes(stateOption);
#else
  app.add_flag("--memory", aOptions.fMemory, "keep the model in memory (this build always does)");
#endif

  // Defaults to run with exit code 0; it is returned unchanged after a successful parse.
  TOptionsOutcome outcome;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Not run, exit 0, to stdout, the help text.
    outcome = {false, 0, true, app.help()};
    return outcome;
  } catch (const CLI::CallForVersion&) {
    outcome = {false, 0, true, app.version() + "\n"};
    return outcome;
  } catch (const CLI::ParseError& e) {
    // Not run, exit 2, to stderr: the wrong word, then the usage.
    outcome = {false, 2, false, std::string("zvfmsd: ") + e.what() + "\n" + app.help()};
    return outcome;
  }
  if (!pipe.empty()) aOptions.fPipeName = platform::Utf8ToUtf16(pipe);
  if (!service.empty()) aOptions.fServiceName = platform::Utf8ToUtf16(service);
  // The result is not needed: IsMember has already limited --status to the four words.
  ParseStatus(status, aOptions.fStatus);
  aOptions.fErrorCode = static_cast<TZVFMSErrorCode>(errorCode);
  aOptions.fRefuseHandshake = static_cast<uint8_t>(refuse);
  aOptions.fSystemCatalogue = catalogue == "system";
  // The default directory is used only when neither --state nor --memory was given; with --memory
  // fStateDir stays empty.
  if (aOptions.fStateDir.empty() && !aOptions.fMemory) aOptions.fStateDir = DefaultStateDir();
  // An explicit --message is used as given, even when empty.
  aOptions.fMessage = messageOption->count() > 0 ? platform::Utf8ToUtf16(message) : DefaultMessage(aOptions.fStatus);
  // The catalogue names a font file by its full path: a client that names the
  // file from another folder finds the same font.
  for (std::string& font : aOptions.fFontFiles) {
    std::error_code error;
    // The error_code overload does not throw; when it fails the path is left as it was given.
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(platform::Utf8ToUtf16(font)), error);
    if (!error) font = platform::Utf16ToUtf8(absolute.u16string());
  }
  return outcome;
}

}  // namespace zvfmsd
