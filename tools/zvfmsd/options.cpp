#include "options.h"

#include "fontlib/client.h"
#include "platform/platform.h"

namespace zvfmsd {

namespace {

// A decimal number in [aMin, aMax]; false for anything else.
bool ParseNumber(const std::string& aText, uint32_t aMin, uint32_t aMax, uint32_t& aValue) {
  if (aText.empty() || aText.size() > 10) return false;
  uint64_t value = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value < aMin || value > aMax) return false;
  aValue = static_cast<uint32_t>(value);
  return true;
}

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

const char* StatusName(TZVFMSStatusCode aStatus) {
  switch (aStatus) {
    case TZVFMSStatusCode::scFatalError: return "scFatalError";
    case TZVFMSStatusCode::scStarting: return "scStarting";
    case TZVFMSStatusCode::scStopping: return "scStopping";
    case TZVFMSStatusCode::scReady: return "scReady";
  }
  return "<unknown status>";
}

std::string UsageText() {
  return "usage: zvfmsd [--pipe NAME] [--service NAME] [--status ready|starting|stopping|fatal]\n"
         "              [--message TEXT] [--error-code N] [--status-count N]\n"
         "              [--refuse-handshake CODE] [--drop-after-handshake] [--bad-iden-magic] [--quiet]\n"
         "              [--snapshot-log FILE] [--fault kill-after=N|slow=SIGN:MS|cut-answer|cut-request]...\n"
         "              [--catalogue builtin|system] [--font FILE]...";
}

bool ParseOptions(const std::vector<std::string>& aArgs, TZvfmsdOptions& aOptions, std::string& aError) {
  const TServiceEndpoint real;
  aOptions.fPipeName = real.fPipeName;
  aOptions.fServiceName = real.fServiceName;
  bool messageGiven = false;
  for (size_t i = 0; i < aArgs.size(); ++i) {
    const std::string& arg = aArgs[i];
    // The options that take a value.
    const bool hasValue = i + 1 < aArgs.size();
    const std::string value = hasValue ? aArgs[i + 1] : std::string();
    uint32_t number = 0;
    if (arg == "--pipe" || arg == "--service" || arg == "--message" || arg == "--status" || arg == "--error-code" ||
        arg == "--status-count" || arg == "--refuse-handshake" || arg == "--snapshot-log" || arg == "--fault" ||
        arg == "--catalogue" || arg == "--font") {
      if (!hasValue) {
        aError = arg + " needs a value";
        return false;
      }
      ++i;
    }
    if (arg == "--pipe") {
      if (value.empty() || value.find('\\') != std::string::npos) {
        aError = "not a pipe name: \"" + value + "\"";
        return false;
      }
      aOptions.fPipeName = platform::Utf8ToUtf16(value);
    } else if (arg == "--service") {
      if (value.empty()) {
        aError = "the service name is empty";
        return false;
      }
      aOptions.fServiceName = platform::Utf8ToUtf16(value);
    } else if (arg == "--status") {
      if (!ParseStatus(value, aOptions.fStatus)) {
        aError = "unknown status \"" + value + "\"";
        return false;
      }
    } else if (arg == "--message") {
      aOptions.fMessage = platform::Utf8ToUtf16(value);
      messageGiven = true;
    } else if (arg == "--error-code") {
      if (!ParseNumber(value, 0, UINT32_MAX, number)) {
        aError = "not an error code: \"" + value + "\"";
        return false;
      }
      aOptions.fErrorCode = static_cast<TZVFMSErrorCode>(number);
    } else if (arg == "--status-count") {
      if (!ParseNumber(value, 0, UINT32_MAX, aOptions.fStatusCount)) {
        aError = "not a count: \"" + value + "\"";
        return false;
      }
    } else if (arg == "--refuse-handshake") {
      if (!ParseNumber(value, 1, 255, number)) {
        aError = "not a handshake fail code (1..255): \"" + value + "\"";
        return false;
      }
      aOptions.fRefuseHandshake = static_cast<uint8_t>(number);
    } else if (arg == "--snapshot-log") {
      if (value.empty()) {
        aError = "the snapshot log's path is empty";
        return false;
      }
      aOptions.fSnapshotLog = value;
    } else if (arg == "--catalogue") {
      if (value != "builtin" && value != "system") {
        aError = "unknown catalogue \"" + value + "\" (builtin or system)";
        return false;
      }
      aOptions.fSystemCatalogue = value == "system";
    } else if (arg == "--font") {
      if (value.empty()) {
        aError = "the font file's path is empty";
        return false;
      }
      aOptions.fFontFiles.push_back(value);
    } else if (arg == "--fault") {
      if (!ParseFault(value, aOptions.fFaults, aError)) return false;
    } else if (arg == "--drop-after-handshake") {
      aOptions.fDropAfterHandshake = true;
    } else if (arg == "--bad-iden-magic") {
      aOptions.fBadIdenMagic = true;
    } else if (arg == "--quiet") {
      aOptions.fQuiet = true;
    } else {
      aError = "unknown option \"" + arg + "\"";
      return false;
    }
  }
  if (!messageGiven) aOptions.fMessage = DefaultMessage(aOptions.fStatus);
  return true;
}

}  // namespace zvfmsd
