// The connect fixtures the bench programs share:
// - TBenchHost: a host's IFontLibClient that waits for OnReady and for the
//   stop method of Disconnect;
// - TStandInService: zvfmsd as a child process in a private runtime
//   directory, under the service's real names (so the library finds it as it
//   would find the service), stopped and cleaned up at the end;
// - TInProcessEnd: a client router connected over a pipe to a server router
//   of the library in this process (the same code zvfmsd runs as its end),
//   with a node of the caller's on the service side. Not zvfmsd: its figures
//   say "in-process service end".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fontlibapi/fontlibapi.h"
#include "namedpipes/namedpipes.h"
#include "namedpipes/namedpipeserver.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/service.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/handshake.h"
#include "zvfmsapi/commands/router.h"
#include "zvfmsapi/commands/sockets/sockets.h"

namespace zvfbench {

// ---------------------------------------------------------------------------
class TBenchHost final : public IFontLibClient {
 public:
  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID&, void** aObject) override {
    if (aObject != nullptr) *aObject = nullptr;
    return kE_NOINTERFACE;
  }
  uint32_t ZVF_STDCALL AddRef() override { return 1; }
  uint32_t ZVF_STDCALL Release() override { return 1; }
  void ZVF_STDCALL Reserved() override {}
  void ZVF_STDCALL OnConnected() override {}
  void ZVF_STDCALL OnReady() override { Set(fReady); }
  void ZVF_STDCALL OnDisconnected() override { Set(fFailed); }
  void ZVF_STDCALL OnServiceStarting() override { Set(fFailed); }
  void ZVF_STDCALL OnServiceStopping() override { Set(fFailed); }
  void ZVF_STDCALL OnFatalError(int32_t, const WideChar*, int32_t) override { Set(fFailed); }
  // The stop method for Disconnect; aUserData is the host.
  static void ZVF_STDCALL Stopped(uintptr_t aUserData) {
    auto* self = reinterpret_cast<TBenchHost*>(aUserData);
    self->Set(self->fStopped);
  }

  // True once ready; false on any other outcome or after 20 s.
  bool WaitReady() {
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait_for(lock, std::chrono::seconds(20), [this] { return fReady || fFailed; });
    return fReady;
  }
  bool WaitStopped() {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, std::chrono::seconds(20), [this] { return fStopped; });
  }

 private:
  void Set(bool& aFlag) {
    std::lock_guard<std::mutex> guard(fLock);
    aFlag = true;
    fChanged.notify_all();
  }
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReady = false;    // guarded by fLock
  bool fFailed = false;   // guarded by fLock
  bool fStopped = false;  // guarded by fLock
};

// A host's application info with the id aId (four characters).
inline TZVFMSAppInfo BenchAppInfo(const char16_t (&aId)[5]) {
  TZVFMSAppInfo info;
  std::memset(&info, 0, sizeof info);
  info.Size = kZVFMSAppInfoSize;
  std::memcpy(info.Id, aId, sizeof info.Id);
  info.Version = {1, 0, 0, 0};
  return info;
}

// build/bench/bench/<program> -> build/bench/<aName>
inline std::string BuiltProgram(const std::string& aName) {
  const std::filesystem::path self(platform::CurrentExecutablePath());
  return (self.parent_path().parent_path() / aName).string();
}

// ---------------------------------------------------------------------------
class TStandInService {
 public:
  TStandInService() = default;
  TStandInService(const TStandInService&) = delete;
  TStandInService& operator=(const TStandInService&) = delete;
  ~TStandInService() {
    if (fChild != nullptr) {
      platform::ChildRequestStop(fChild);
      platform::ChildWait(fChild, 10000);
      platform::ChildClose(fChild);
    }
    std::error_code ignored;
    if (!fDir.empty()) std::filesystem::remove_all(fDir, ignored);
  }

  // Starts zvfmsd --quiet aArgs... with ZVFMS_RUNTIME_DIR set to a fresh
  // private directory (for this process too); true once it runs.
  bool Start(const std::string& aTag, const std::vector<std::string>& aArgs = {}) {
    namespace fs = std::filesystem;
    fDir = (fs::temp_directory_path() / ("zvfms-bench-" + aTag + "-" + std::to_string(platform::CurrentProcessId()))).string();
    fs::create_directories(fDir);
    fs::permissions(fDir, fs::perms::owner_all, fs::perm_options::replace);
    if (!platform::EnvironmentSet("ZVFMS_RUNTIME_DIR", fDir)) return false;
    std::vector<std::string> args{"--quiet", "--memory"};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    fChild = platform::ChildStart(BuiltProgram("zvfmsd"), args).child;
    if (fChild == nullptr) return false;
    // Its state comes with no event: look every 5 ms, for at most 10 s.
    for (int i = 0; i < 2000; ++i) {
      if (Running()) return true;
      if (platform::ChildWait(fChild, 5) != platform::kProcessRunTimedOut) return false;
    }
    return false;
  }
  const std::string& RuntimeDir() const { return fDir; }

 private:
  bool Running() const {
    const platform::ServiceOpenResult manager = platform::ServiceManagerOpen();
    if (manager.handle == nullptr) return false;
    const platform::ServiceOpenResult service =
        platform::ServiceOpen(manager.handle, u"ZVfms", platform::kServiceQueryStatusAccess);
    platform::ServiceStatus status;
    const bool running = service.handle != nullptr && platform::ServiceQueryStatus(service.handle, status) &&
                         status.state == platform::kServiceRunning &&
                         status.processId == platform::ChildProcessId(fChild);
    platform::ServiceHandleClose(service.handle);
    platform::ServiceHandleClose(manager.handle);
    return running;
  }

  std::string fDir;
  platform::ChildProcess* fChild = nullptr;
};

// ---------------------------------------------------------------------------
inline TZVFMSIdentInfo BenchIdent(const char16_t (&aId)[5]) {
  TZVFMSIdentInfo ident;
  std::memset(&ident, 0, sizeof ident);
  std::memcpy(ident.Id, aId, sizeof ident.Id);
  ident.Version = {1, 0, 0, 0};
  ident.AppGUID = kZVFMSLibraryGUID;
  return ident;
}

// ClientNode and ServiceNode are command nodes constructed from a router
// (ServiceNode on the server router, ClientNode on the client router).
template <class ClientNode, class ServiceNode>
class TInProcessEnd {
 public:
  explicit TInProcessEnd(const std::string& aTag) {
    TZVFMSCommandSocketHandshake::SetLibIdent(BenchIdent(u"FMSL"));
    TZVFMSCommandSocketHandshake::SetAppIdent(BenchIdent(u"BNCH"));
    const std::u16string pipeName =
        platform::Utf8ToUtf16("zvf-bench-" + aTag + "-" + std::to_string(platform::CurrentProcessId()));
    fServer = TThreadEx::Create<TZVFMSCommandRouter>(true, 4u, 0);
    fServer->fOnCanAcceptSocket = [](TZVFMSCommandSocket*, uint32_t& aCode, std::u16string& aMessage,
                                     TZVFMSErrorCode&, bool& aCanAccept) {
      aCode = static_cast<uint32_t>(TZVFMSStatusCode::scReady);
      aMessage = u"Ready";
      aCanAccept = true;
    };
    fService = TZVFMSCommandNode::Create<ServiceNode>(fServer.get());
    fPipeServer = std::make_unique<TNamedPipeServer>(pipeName, [this](std::unique_ptr<TNamedPipeSocket> aPipe) {
      fServer->AddSocket(new TZVFMSCommandSocket(1, std::move(aPipe)));
    });
    fClient = TThreadEx::Create<TZVFMSCommandRouter>(false, 4u, 0);
    fClient->fOnRouterStatus = [this](TZVFMSStatusCode, TZVFMSErrorCode, const std::u16string&) {
      std::lock_guard<std::mutex> guard(fLock);
      fReady = true;
      fChanged.notify_all();
    };
    fNode = TZVFMSCommandNode::Create<ClientNode>(fClient.get());
    auto pipe = std::make_unique<TNamedPipeClientSocket>();
    if (!pipe->Connect(pipeName)) return;
    fClient->AddSocket(new TZVFMSCommandSocket(0, std::move(pipe)));
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait_for(lock, std::chrono::seconds(20), [this] { return fReady; });
  }
  ~TInProcessEnd() {
    fClient.reset();
    fPipeServer.reset();
    fServer.reset();
    fNode = TRef<ClientNode>();
    fService = TRef<ServiceNode>();
  }
  TInProcessEnd(const TInProcessEnd&) = delete;
  TInProcessEnd& operator=(const TInProcessEnd&) = delete;

  bool Ready() {
    std::lock_guard<std::mutex> guard(fLock);
    return fReady;
  }
  ClientNode* Node() const { return fNode.get(); }

 private:
  std::unique_ptr<TZVFMSCommandRouter> fServer;
  TRef<ServiceNode> fService;
  std::unique_ptr<TNamedPipeServer> fPipeServer;
  std::unique_ptr<TZVFMSCommandRouter> fClient;
  TRef<ClientNode> fNode;
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReady = false;  // guarded by fLock
};

}  // namespace zvfbench
