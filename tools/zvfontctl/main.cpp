// zvfontctl: a command-line host for zvfontlib. It loads the library at run
// time by path, resolves the exports by their plain names and offers the
// features as subcommands — the demo, and the proof that the exported ABI
// works from a separate program.
//
//   zvfontctl [--lib PATH] status
//   zvfontctl [--lib PATH] connect [--hold-ms N]
//   zvfontctl [--lib PATH] settings get SECTION [NAME] | set SECTION NAME VALUE | watch SECTION NAME
//   zvfontctl [--lib PATH] views ... | preview ... | summary ... | groups ... | tags ... | libraries ...
//                                (featurecmds.h)
//   zvfontctl [--lib PATH] plugins ... | cycle | registry ... | ignored ... | watch ...  (maintenancecmds.h)
//   zvfontctl [--lib PATH] fonts list | fonts watch ...               (fontstatuscmds.h)
//   zvfontctl [--lib PATH] fonts load FILE... | fonts unload FILE...  (fontopcmds.h)
//   zvfontctl [--lib PATH] index FOLDER [--recursive] | grab FILE  (unccmds.h)
//   zvfontctl report [MESSAGE]   writes an error report (as StoreException does) and prints its path
//   zvfontctl sysinfo            prints the machine section and the system information modules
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
#include "help.h"
#include "maintenancecmds.h"
#include "platform/diagnostics.h"
#include "settingscmd.h"
#include "unccmds.h"
#include "sysinfo/sysinfo.h"

namespace {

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
  void ZVF_STDCALL OnDisconnected() override { Note("OnDisconnected"); }
  void ZVF_STDCALL OnServiceStarting() override { Note("OnServiceStarting"); }
  void ZVF_STDCALL OnServiceStopping() override { Note("OnServiceStopping"); }
  void ZVF_STDCALL OnFatalError(int32_t aErrCode, const WideChar* aMsg, int32_t aMsgLength) override {
    std::u16string text;
    if (aMsg != nullptr && aMsgLength > 0) text.assign(reinterpret_cast<const char16_t*>(aMsg), static_cast<size_t>(aMsgLength));
    Note("OnFatalError (" + std::to_string(aErrCode) + ") " + platform::Utf16ToUtf8(text));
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
    self->Note("stop method called");
    std::lock_guard<std::mutex> lock(self->fLock);
    self->fStopped = true;
    self->fChanged.notify_all();
  }

 private:
  void Note(const std::string& aText) {
    std::printf("  <- %s\n", aText.c_str());
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(fLock);
    if (aText != "OnConnected") fOutcome = true;
    if (aText == "OnReady") fReady = true;
    fChanged.notify_all();
  }

  std::atomic<uint32_t> fRefs{1};
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fOutcome = false;  // guarded by fLock
  bool fStopped = false;  // guarded by fLock
  bool fReady = false;    // guarded by fLock

 public:
  bool Ready() {
    std::lock_guard<std::mutex> lock(fLock);
    return fReady;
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

int Status(const Exports& aExports) {
  std::printf("service installed : %s\n", aExports.IsServiceInstalled() ? "yes" : "no");
  std::printf("service running   : %s\n", aExports.IsServiceRunning() ? "yes" : "no");
  std::printf("proxy running     : %s\n", aExports.IsProxyRunning() ? "yes" : "no");
  std::printf("proxy connected   : %s\n", aExports.IsProxyConnected() ? "yes" : "no");
  aExports.FinalizeLibrary();
  return 0;
}

// Connects; once the service says ready, runs aWork (if any) on the client.
int Connect(const Exports& aExports, uint32_t aHoldMs,
            const std::function<int(IZVFMSClient*)>& aWork = nullptr) {
  Host host;
  TZVFMSAppInfo info = MakeAppInfo();
  IZVFMSClient* client = nullptr;
  const int32_t got = aExports.GetClientInterface(&info, &host, &client);
  std::printf("GetClientInterface -> %d\n", got);
  if (got != kGetClientOk || client == nullptr) {
    aExports.FinalizeLibrary();
    return 1;
  }
  const int32_t connected = client->Connect();
  std::printf("Connect -> %d%s\n", connected,
              connected == kConnectOk             ? " (pipe open; handshake follows)"
              : connected == kConnectNotInstalled ? " (service not installed)"
              : connected == kConnectNotRunning   ? " (service not running)"
              : connected == kConnectNoPipe       ? " (pipe could not be opened)"
              : connected == kConnectException    ? " (an error inside the library)"
                                                  : "");
  int rc = connected == kConnectOk ? 0 : 1;
  if (connected == kConnectOk) {
    if (!host.WaitForOutcome(10000)) {
      std::printf("no answer from the service within 10 s\n");
      rc = 1;
    }
    if (aHoldMs > 0) platform::SleepMs(aHoldMs);
    if (aWork && rc == 0) rc = host.Ready() ? aWork(client) : 1;
  }
  std::printf("Disconnect -> %d\n", client->Disconnect(&Host::StopDone, reinterpret_cast<uintptr_t>(&host)));
  if (!host.Stopped(15000)) std::printf("stop method not called within 15 s\n");
  client->Release();
  aExports.FinalizeLibrary();
  return rc;
}

// The diagnostics the library writes, from this program's own copy of them.
int Report(const std::string& aMessage) {
  TExceptionHandler::StoreException(aMessage);
  const std::string path = TExceptionHandler::LastReportPath();
  if (path.empty()) {
    std::fprintf(stderr, "zvfontctl: no report written (folder %s)\n", TExceptionHandler::ReportFolder().c_str());
    return 1;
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

int Run(int argc, char** argv) {
  std::string libPath = DefaultLibraryPath();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--lib" && i + 1 < argc) {
      libPath = argv[++i];
    } else {
      args.push_back(arg);
    }
  }
  if (args.empty()) {
    std::fprintf(stderr, "zvfontctl: no command given (zvfontctl --help lists them)\n");
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    if (args.size() >= 2 && zvfontctl::PrintCommandHelp(args[1])) return 0;
    zvfontctl::PrintHelp();
    return 0;
  }
  if (!zvfontctl::IsCommand(args[0])) {
    std::fprintf(stderr, "zvfontctl: unknown command \"%s\" (zvfontctl --help lists them)\n", args[0].c_str());
    return 2;
  }
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") return zvfontctl::PrintCommandHelp(args[0]) ? 0 : 2;
  }
  if (args[0] == "report") return Report(args.size() >= 2 ? args[1] : "zvfontctl report");
  if (args[0] == "sysinfo") return SysInfo();
  if (zvfontctl::IsFontStatusCommand(args) && args[1] == "list") return zvfontctl::FontsList();
  std::string error;
  platform::DynLib* lib = platform::DynLibLoad(libPath, error);
  if (lib == nullptr) {
    std::fprintf(stderr, "zvfontctl: cannot load %s: %s\n", libPath.c_str(), error.c_str());
    return 2;
  }
  Exports exports;
  if (!Resolve(lib, exports)) return 2;
  uint32_t holdMs = 0;
  if (args.size() >= 3 && args[1] == "--hold-ms") {
    char* end = nullptr;
    const unsigned long value = std::strtoul(args[2].c_str(), &end, 10);
    if (args[2].empty() || *end != '\0' || value > 3600000) {
      std::fprintf(stderr, "zvfontctl: --hold-ms wants milliseconds (0 to 3600000), not \"%s\"\n", args[2].c_str());
      platform::DynLibFree(lib);
      return 2;
    }
    holdMs = static_cast<uint32_t>(value);
  }
  int rc = 0;
  if (args[0] == "status") {
    rc = Status(exports);
  } else if (args[0] == "settings") {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    rc = Connect(exports, 0, [&rest](IZVFMSClient* aClient) { return zvfontctl::SettingsCommand(aClient, rest); });
  } else if (zvfontctl::IsFeatureCommand(args[0])) {
    rc = Connect(exports, 0, [&args](IZVFMSClient* aClient) { return zvfontctl::FeatureCommand(aClient, args); });
  } else if (zvfontctl::IsFontStatusCommand(args)) {
    rc = Connect(exports, 0, [&args](IZVFMSClient* aClient) { return zvfontctl::FontsWatch(aClient, args); });
  } else if (zvfontctl::IsMaintenanceCommand(args[0])) {
    rc = Connect(exports, 0, [&args](IZVFMSClient* aClient) { return zvfontctl::MaintenanceCommand(aClient, args); });
  } else if (zvfontctl::IsFontOperationCommand(args)) {
    rc = Connect(exports, 0, [&args](IZVFMSClient* aClient) { return zvfontctl::FontOperationCommand(aClient, args); });
  } else if (zvfontctl::IsUNCCommand(args[0])) {
    rc = Connect(exports, 0, [&args](IZVFMSClient* aClient) { return zvfontctl::UNCCommand(aClient, args); });
  } else if (args[0] == "fonts") {
    std::fprintf(stderr, "zvfontctl: fonts wants list, watch, load or unload (zvfontctl fonts --help)\n");
    rc = 2;
  } else {
    rc = Connect(exports, holdMs);
  }
  platform::DynLibFree(lib);
  return rc;
}

}  // namespace

// A malformed argument (a number that is not one) ends the program with one
// line, not with an unhandled exception.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvfontctl: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "zvfontctl: failed\n");
  }
  return 2;
}
