// zvfontctl: a command-line host for zvfontlib. It loads the library at run
// time by path, resolves the exports by their plain names and offers the
// features as subcommands — the demo, and the proof that the exported ABI
// works from a separate program. The command line is parsed (cmdline.h) before
// anything is loaded; zvfontctl --help lists the commands and the exit codes.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "debug/exceptionhandler.h"
#include "fontlibapi/fontlibapi.h"
#include "platform/dynlib.h"
#include "platform/platform.h"
#include "featurecmds.h"
#include "fontopcmds.h"
#include "fontstatuscmds.h"
#include "cmdline.h"
#include "output.h"
#include "maintenancecmds.h"
#include "platform/diagnostics.h"
#include "settingscmd.h"
#include "unccmds.h"
#include "json.h"
#include "sysinfo/sysinfo.h"

namespace {

using namespace zvfontctl;

// zvfontlib.dll, or the SONAME libzvfontlib.so.<major> (the name a runtime
// install has; libzvfontlib.so is only the development files' link).
constexpr const char* kLibraryFile = ZVFONTLIB_LIBRARY_FILE;

// Beside the program (the build tree, a Windows install), else in the
// installed layout's library folder (<prefix>/bin/zvfontctl, <prefix>/lib/),
// else by its bare name, which the system's loader looks up (ldconfig's
// cache and LD_LIBRARY_PATH; on Windows the DLL search order).
std::string DefaultLibraryPath() {
  std::string path = platform::CurrentExecutablePath();
  const size_t slash = path.find_last_of("/\\");
  path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string beside = path + kLibraryFile;
  if (platform::FileExists(beside)) return beside;
  for (const char* libdir : {"../lib/", "../lib64/", "../lib/x86_64-linux-gnu/"}) {
    const std::string installed = path + libdir + kLibraryFile;
    if (platform::FileExists(installed)) return installed;
  }
  return kLibraryFile;
}

struct Exports {
  TGetClientInterface GetClientInterface = nullptr;
  TFinalizeLibrary FinalizeLibrary = nullptr;
  TBoolQuery IsServiceInstalled = nullptr;
  TBoolQuery IsServiceRunning = nullptr;
  TBoolQuery IsProxyRunning = nullptr;
  TBoolQuery IsProxyConnected = nullptr;
  TBoolQuery StartProxy = nullptr;
};

bool Resolve(platform::DynLib* aLib, Exports& aExports) {
  struct Entry {
    const char* name;
    void** slot;
  } entries[] = {
      {"GetClientInterface", reinterpret_cast<void**>(&aExports.GetClientInterface)},
      {"FinalizeLibrary", reinterpret_cast<void**>(&aExports.FinalizeLibrary)},
      {"IsServiceInstalled", reinterpret_cast<void**>(&aExports.IsServiceInstalled)},
      {"IsServiceRunning", reinterpret_cast<void**>(&aExports.IsServiceRunning)},
      {"IsProxyRunning", reinterpret_cast<void**>(&aExports.IsProxyRunning)},
      {"IsProxyConnected", reinterpret_cast<void**>(&aExports.IsProxyConnected)},
      {"StartProxy", reinterpret_cast<void**>(&aExports.StartProxy)},
  };
  bool all = true;
  for (const Entry& e : entries) {
    *e.slot = platform::DynLibSymbol(aLib, e.name);
    if (*e.slot == nullptr) {
      std::fprintf(stderr, "zvfontctl: export %s not found\n", e.name);
      all = false;
    }
  }
  return all;
}

// The host's notification interface: prints each notification as it arrives
// and lets the main thread wait for the ones it cares about.
class Host final : public IFontLibClient {
 public:
  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID& aIID, void** aObject) override {
    if (aObject == nullptr) return kE_NOINTERFACE;
    *aObject = nullptr;
    if (!(aIID == IID_IInterface)) return kE_NOINTERFACE;
    *aObject = static_cast<IInterface*>(this);
    AddRef();
    return kS_OK;
  }
  uint32_t ZVF_STDCALL AddRef() override { return ++fRefs; }
  uint32_t ZVF_STDCALL Release() override { return --fRefs; }  // lives on main's stack

  void ZVF_STDCALL Reserved() override {}
  void ZVF_STDCALL OnConnected() override { Note("OnConnected"); }
  void ZVF_STDCALL OnReady() override { Note("OnReady"); }
  void ZVF_STDCALL OnDisconnected() override { Note("OnDisconnected", "the service ended the connection"); }
  void ZVF_STDCALL OnServiceStarting() override { Note("OnServiceStarting", "the service is still starting"); }
  void ZVF_STDCALL OnServiceStopping() override { Note("OnServiceStopping", "the service is stopping"); }
  void ZVF_STDCALL OnFatalError(int32_t aErrCode, const WideChar* aMsg, int32_t aMsgLength) override {
    std::u16string text;
    if (aMsg != nullptr && aMsgLength > 0) text.assign(reinterpret_cast<const char16_t*>(aMsg), static_cast<size_t>(aMsgLength));
    const std::string message = platform::Utf16ToUtf8(text);
    Note("OnFatalError (" + std::to_string(aErrCode) + ") " + message,
         "the connection failed (code " + std::to_string(aErrCode) + (message.empty() ? "" : ": " + message) + ")");
  }

  // Waits until a notification other than OnConnected arrived, or the time ran out.
  bool WaitForOutcome(uint32_t aTimeoutMs) {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, std::chrono::milliseconds(aTimeoutMs), [this] { return fOutcome; });
  }
  bool Stopped(uint32_t aTimeoutMs) {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, std::chrono::milliseconds(aTimeoutMs), [this] { return fStopped; });
  }
  static void ZVF_STDCALL StopDone(uintptr_t aUserData) {
    auto* self = reinterpret_cast<Host*>(aUserData);
    Chatter("  <- stop method called");
    std::lock_guard<std::mutex> lock(self->fLock);
    self->fStopped = true;
    self->fChanged.notify_all();
  }

 private:
  // aFailure: what the notification means for a host that did not ask to
  // disconnect (empty: nothing went wrong); the first one is kept.
  void Note(const std::string& aText, const std::string& aFailure = {}) {
    Chatter("  <- %s", aText.c_str());
    std::lock_guard<std::mutex> lock(fLock);
    if (aText != "OnConnected") fOutcome = true;
    if (aText == "OnReady") fReady = true;
    if (!aFailure.empty() && !fDisconnecting && fFailure.empty()) fFailure = aFailure;
    fChanged.notify_all();
  }

  std::atomic<uint32_t> fRefs{1};
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fOutcome = false;  // guarded by fLock
  bool fStopped = false;  // guarded by fLock
  bool fReady = false;    // guarded by fLock
  bool fDisconnecting = false;  // guarded by fLock: the host asked to disconnect
  std::string fFailure;         // guarded by fLock

 public:
  bool Ready() {
    std::lock_guard<std::mutex> lock(fLock);
    return fReady;
  }
  std::string Failure() {
    std::lock_guard<std::mutex> lock(fLock);
    return fFailure;
  }
  void Disconnecting() {
    std::lock_guard<std::mutex> lock(fLock);
    fDisconnecting = true;
  }
};

TZVFMSAppInfo MakeAppInfo() {
  TZVFMSAppInfo info;
  std::memset(&info, 0, sizeof info);
  info.Size = kZVFMSAppInfoSize;
  std::memcpy(info.Id, u"KMCL", 8);
  info.Version = {11, 0, 0, 1};
  const char16_t name[] = u"zvfontctl";
  std::memcpy(info.Name, name, sizeof name);
  info.AppGUID = {0x2C0E5A11, 0x6D1B, 0x4E2F, {0x9A, 0x41, 0x0B, 0x7D, 0x3E, 0x55, 0x10, 0x2A}};
  return info;
}

int Status(const Exports& aExports, bool aJson) {
  const bool installed = aExports.IsServiceInstalled();
  const bool running = aExports.IsServiceRunning();
  const bool proxyRunning = aExports.IsProxyRunning();
  const bool proxyConnected = aExports.IsProxyConnected();
  aExports.FinalizeLibrary();
  if (aJson) {
    PrintJson({{"service_installed", installed}, {"service_running", running}, {"proxy_running", proxyRunning},
               {"proxy_connected", proxyConnected}});
    return kExitOk;
  }
  std::printf("service installed : %s\n", installed ? "yes" : "no");
  std::printf("service running   : %s\n", running ? "yes" : "no");
  std::printf("proxy running     : %s\n", proxyRunning ? "yes" : "no");
  std::printf("proxy connected   : %s\n", proxyConnected ? "yes" : "no");
  return kExitOk;
}

// Why Connect could not open the connection, as the exports tell it.
std::string ConnectFailure(const Exports& aExports, int32_t aConnected) {
  switch (aConnected) {
    case kConnectNotInstalled:
    case kConnectNotRunning:
      if (!aExports.IsServiceInstalled()) return "the service is not installed";
      return aExports.IsServiceRunning() ? "the service runs, but refused the connection"
                                         : "the service is installed but not running";
    case kConnectNoPipe: return "the service runs, but its pipe could not be opened";
    case kConnectException: return "an error inside the library kept it from connecting";
    default: return "Connect returned " + std::to_string(aConnected);
  }
}

// Connects; once the service says ready, runs aWork (if any) on the client.
// The connection's steps are chatter; a failure is one line and exit code 3.
int Connect(const Exports& aExports, uint32_t aHoldMs, const std::function<int(IZVFMSClient*)>& aWork = nullptr) {
  Host host;
  TZVFMSAppInfo info = MakeAppInfo();
  IZVFMSClient* client = nullptr;
  const int32_t got = aExports.GetClientInterface(&info, &host, &client);
  Chatter("GetClientInterface -> %d", got);
  if (got != kGetClientOk || client == nullptr) {
    aExports.FinalizeLibrary();
    std::fprintf(stderr, "zvfontctl: the library gave no client interface (GetClientInterface returned %d)\n", got);
    return kExitNoLibrary;
  }
  const int32_t connected = client->Connect();
  Chatter("Connect -> %d", connected);
  int rc = kExitOk;
  std::string failure;
  if (connected != kConnectOk) {
    failure = ConnectFailure(aExports, connected);
  } else if (!host.WaitForOutcome(10000)) {
    failure = "no answer from the service within 10 s";
  } else {
    if (aHoldMs > 0) platform::SleepMs(aHoldMs);
    failure = host.Failure();
    if (failure.empty() && !host.Ready()) failure = "the service did not become ready";
    if (failure.empty() && aWork) rc = aWork(client);
    if (failure.empty()) failure = host.Failure();
  }
  host.Disconnecting();
  const int32_t disconnected = client->Disconnect(&Host::StopDone, reinterpret_cast<uintptr_t>(&host));
  Chatter("Disconnect -> %d", disconnected);
  if (!host.Stopped(15000)) Chatter("stop method not called within 15 s");
  client->Release();
  aExports.FinalizeLibrary();
  if (!failure.empty()) {
    std::fprintf(stderr, "zvfontctl: %s\n", failure.c_str());
    return kExitNoService;
  }
  return rc;
}

// The diagnostics the library writes, from this program's own copy of them.
int Report(const std::string& aMessage) {
  TExceptionHandler::StoreException(aMessage);
  const std::string path = TExceptionHandler::LastReportPath();
  if (path.empty()) {
    std::fprintf(stderr, "zvfontctl: no report written (folder %s)\n", TExceptionHandler::ReportFolder().c_str());
    return kExitFailed;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}

int SysInfo() {
  for (const std::string& line : sysinfo::MachineSectionLines()) std::printf("%s\n", line.c_str());
  sysinfo::TIniText ini;
  for (const char* module : {"memory", "os"}) sysinfo::SystemInfoFactory().CreateInstance(module)->ToIni(ini);
  std::string text = ini.Text();
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  std::printf("%s", text.c_str());
  return 0;
}

// Commands that print a listing or a description, and so take --json.
bool HasJsonForm(const TCommandLine& aLine) {
  const std::string& c = aLine.fCommand;
  return c == "status" || c == "views" || c == "summary" || c == "groups" || c == "tags" || c == "libraries" ||
         c == "plugins" || c == "cycle" || c == "registry" || c == "ignored" || c == "preview" ||
         (c == "settings" && aLine.fAction == "get") || (c == "fonts" && aLine.fAction == "list") || c == "index";
}

int Run(int argc, char** argv) {
  TCommandLine line;
  const TParseResult parsed = ParseCommandLine(argc, argv, line);
  if (parsed.fDone) {
    std::fputs(parsed.fText.c_str(), parsed.fToStdout ? stdout : stderr);
    return parsed.fExitCode;
  }
  if (line.fJson && !HasJsonForm(line)) {
    std::fprintf(stderr, "zvfontctl: --json: %s%s%s prints no listing\n", line.fCommand.c_str(),
                 line.fAction.empty() ? "" : " ", line.fAction.c_str());
    return kExitUsage;
  }
  VerboseFlag() = line.fVerbose;
  if (line.fCommand == "report") return Report(line.fName);
  if (line.fCommand == "sysinfo") return SysInfo();
  if (line.fCommand == "fonts" && line.fAction == "list") return zvfontctl::FontsList(line);
  const std::string libPath = line.fLibPath.empty() ? DefaultLibraryPath() : line.fLibPath;
  std::string error;
  platform::DynLib* lib = platform::DynLibLoad(libPath, error);
  if (lib == nullptr) {
    std::fprintf(stderr, "zvfontctl: cannot load %s: %s\n", libPath.c_str(), error.c_str());
    return kExitNoLibrary;
  }
  Exports exports;
  if (!Resolve(lib, exports)) return kExitNoLibrary;
  int rc = kExitOk;
  const std::string& command = line.fCommand;
  if (command == "status") {
    rc = Status(exports, line.fJson);
  } else if (command == "connect") {
    rc = Connect(exports, line.fHoldMs);
  } else {
    rc = Connect(exports, 0, [&line, &command](IZVFMSClient* aClient) {
      if (command == "settings") return zvfontctl::SettingsCommand(aClient, line);
      if (zvfontctl::IsFeatureCommand(command)) return zvfontctl::FeatureCommand(aClient, line);
      if (command == "fonts" && line.fAction == "watch") return zvfontctl::FontsWatch(aClient, line);
      if (command == "fonts") return zvfontctl::FontOperationCommand(aClient, line);
      if (zvfontctl::IsMaintenanceCommand(command)) return zvfontctl::MaintenanceCommand(aClient, line);
      return zvfontctl::UNCCommand(aClient, line);
    });
  }
  platform::DynLibFree(lib);
  return rc;
}

}  // namespace

// Anything unexpected ends the program with one line, not with an unhandled
// exception.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvfontctl: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "zvfontctl: failed\n");
  }
  return kExitFailed;
}
