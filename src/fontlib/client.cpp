#include "fontlib/client.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "debug/exceptionrecorder.h"
#include "fontlib/boundary.h"
#include "fontlib/threadreaper.h"
#include "namedpipes/namedpipes.h"
#include "threading/threadex.h"
#include "utils/initializer.h"
#include "utils/watchdog.h"
#include "windows/services.h"
#include "zvfmsapi/commands/handshake.h"
#include "zvfmsapi/identinfo.h"
#include "zvfversion.h"

namespace {

constexpr char16_t kLibraryName[] = u"" ZVF_PRODUCT_NAME;  // "Zevrant Font Management Service Library"

// Library-wide state of the client unit. gClient is set by the client's
// constructor (a host's thread) and cleared by its destructor (a host's
// thread, or the client's destroyer thread); the controller
// and node list live from initialization to finalization.
std::atomic<TFontLibZVFMSClient*> gClient{nullptr};
TServiceController* gServiceController = nullptr;
TClientNodeList* gClientNodes = nullptr;
std::atomic<void (*)(TFontLibZVFMSClient::THandOverPoint)> gHandOverHook{nullptr};

void HandOverHook(TFontLibZVFMSClient::THandOverPoint aPoint) {
  if (auto hook = gHandOverHook.load(std::memory_order_acquire)) hook(aPoint);
}

void ClientUnit(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&ClientUnit, 40); break;
    case TInitializerEvent::ieInitialize:
      gServiceController = new TServiceController(u"", ServiceEndpoint().fServiceName);
      gClientNodes = new TClientNodeList();
      break;
    case TInitializerEvent::ieFinalize: {
      // A client released on one of the library's threads (a host's stop
      // method dropping the last reference) is destroyed by a thread of its
      // own, kept by the reaper; its destructor still uses the node
      // registry. Wait for that destruction (and every other kept thread)
      // before freeing anything it uses.
      threadreaper::FreeAll();
      if (gClientNodes != nullptr) gClientNodes->FreeClientNodes();
      delete gClientNodes;
      gClientNodes = nullptr;
      HandOverHook(TFontLibZVFMSClient::THandOverPoint::hpRegistryFreed);
      delete gServiceController;
      gServiceController = nullptr;
      break;
    }
  }
}
const TUnitRegistration gRegistration(&ClientUnit);

}  // namespace

TZVFMSIdentInfo LibraryIdent() {
  TZVFMSIdentInfo ident;
  std::memset(&ident, 0, sizeof ident);
  std::memcpy(ident.Id, u"FMSL", 8);
  ident.Version = kZVFLibraryVersion;
  std::memcpy(ident.Name, kLibraryName, sizeof kLibraryName);
  ident.AppGUID = kZVFMSLibraryGUID;
  return ident;
}

TServiceEndpoint& ServiceEndpoint() {
  static TServiceEndpoint sEndpoint;
  return sEndpoint;
}
TServiceController* ClientServiceController() { return gServiceController; }
TClientNodeList* ClientNodeList() { return gClientNodes; }
void TFontLibZVFMSClient::SetHandOverHookForTests(void (*aHook)(THandOverPoint)) noexcept {
  gHandOverHook.store(aHook, std::memory_order_release);
}
TFontLibZVFMSClient* TFontLibZVFMSClient::Current() { return gClient.load(std::memory_order_acquire); }

TFontLibZVFMSClient::TFontLibZVFMSClient(const TZVFMSAppInfo& aIdentInfo, IFontLibClient* aClient)
    : fLibClient(aClient) {
  LogInfo("ZVFMSClient creating");
  // Reference counted, but _Release chooses the thread that destroys it.
  fRefCounted = false;
  TZVFMSCommandSocketHandshake::SetLibIdent(LibraryIdent());
  TZVFMSCommandSocketHandshake::SetAppIdent(IdentFromAppInfo(aIdentInfo));
  if (fLibClient != nullptr) fLibClient->AddRef();
  fRouter = TThreadEx::Create<TZVFMSCommandRouter>(false, 4u, 0);
  fRouter->RegisterSocketEvent(SocketEventHandler());
  fSubscribed = true;
  fRouter->fOnRouterStatus = [this](TZVFMSStatusCode aStatus, TZVFMSErrorCode aErrCode, const std::u16string& aMsg) {
    OnRouterStatus(aStatus, aErrCode, aMsg);
  };
  LogInfo("ZVFMSClient created");
  fStopThread = TThreadEx::Create<TMethodThread>(
      "TFontLibZVFMSClient.fStopMethod", [this] { StopRouter(); },
      [this](TAbstractMethodThread* aSender) { StopDone(aSender); });
  gClient.store(this, std::memory_order_release);
}

TFontLibZVFMSClient::~TFontLibZVFMSClient() {
  LogInfo("ZVFMSClient destroying");
  // The registry lives until finalization, which waits for a destruction
  // under way on the destroyer thread (see ClientUnit).
  if (TClientNodeList* nodes = gClientNodes) {
    HandOverHook(THandOverPoint::hpDestroying);
    nodes->ClearInterfaces();
  }
  LogInfo("Interfaces cleared!");
  // A host that released without Disconnect: stop hearing connection events
  // before the router's connections go (we are being destroyed).
  if (fSubscribed.exchange(false)) fRouter->UnRegisterSocketEvent(SocketEventHandler());
  fDisconnnecting = true;
  // The stop thread works on the router: it goes first. Freeing it waits for
  // a shutdown still under way (a host that passed no stop method cannot
  // wait for it), and runs the shutdown of a client never disconnected.
  LogInfo("Freeing stop thread");
  fStopThread.reset();
  // Waits for every connection's thread: a notification still under way
  // ends before the host's interface is let go below.
  fRouter.reset();
  LogInfo("Router has been freed");
  LogInfo("Clearing fLibClient");
  if (fLibClient != nullptr) fLibClient->Release();
  fLibClient = nullptr;
  LogInfo("Clearing gClient");
  TFontLibZVFMSClient* self = this;
  gClient.compare_exchange_strong(self, nullptr);
  LogInfo("ZVFMSClient destroyed");
}

HRESULT_ZVF ZVF_STDCALL TFontLibZVFMSClient::QueryInterface(const TGUID& aIID, void** aObject) {
  return TIObjectEx::QueryInterface(aIID, aObject);
}

uint32_t ZVF_STDCALL TFontLibZVFMSClient::AddRef() {
  const int32_t count = _AddRef();
  LogInfo("Client -> _AddRef(%d)", count);
  return static_cast<uint32_t>(count);
}

uint32_t ZVF_STDCALL TFontLibZVFMSClient::Release() {
  LogInfo("Client -> _Release(%d)", RefCount());
  const int32_t count = _Release();  // may destroy this
  return static_cast<uint32_t>(count);
}

int32_t TFontLibZVFMSClient::_Release() noexcept {
  const int32_t count = TIObjectEx::_Release();  // never deletes: fRefCounted is false
  if (count == 0) DestroyWhereSafe();
  return count;
}

void TFontLibZVFMSClient::DestroyWhereSafe() noexcept {
  if (TSubThread::Current() == nullptr) {
    delete this;  // a host's thread
    return;
  }
  // One of the library's threads, which the destruction would wait for (the
  // stop thread waiting for itself, a connection's thread freeing its own
  // socket). A thread of its own destroys the client once this callback has
  // returned; the reaper frees that thread after it has ended.
  try {
    auto destroyer = TThreadEx::Create<TMethodThread>("TFontLibZVFMSClient.Destroy", [this] { delete this; },
                                                      TMethodThreadReadyCallback());
    // Hand-over: from Run on the destroyer thread owns the client (nothing
    // else touches it); the reaper owns the thread object, and finalization
    // waits for it before freeing the node registry the destructor clears.
    destroyer->Run();
    threadreaper::Keep(std::move(destroyer));
  } catch (const std::exception& e) {
    // Without a thread to do it, leaving the client is safer than a deadlock.
    exceptionrecorder::HandleCaughtException(e, "TFontLibZVFMSClient.Destroy");
  }
}

bool ZVF_STDCALL TFontLibZVFMSClient::GetInterface(const TGUID& aGuid, IInterface** aIntf) {
  return fontlib::Guarded("TFontLibZVFMSClient.GetInterface", false, [&] {
    return gClientNodes != nullptr && aIntf != nullptr && gClientNodes->GetInterface(aGuid, fRouter.get(), aIntf);
  });
}

bool ZVF_STDCALL TFontLibZVFMSClient::HasInterface(const TGUID& aGuid) {
  return fontlib::Guarded("TFontLibZVFMSClient.HasInterface", false,
                          [&] { return gClientNodes != nullptr && gClientNodes->HasInterface(aGuid); });
}

int32_t ZVF_STDCALL TFontLibZVFMSClient::Connect() {
  return fontlib::Guarded("TFontLibZVFMSClient.Connect", kConnectException, [&] {
    TServiceController* controller = gServiceController;
    if (controller == nullptr || !controller->IsInstalled()) {
      LogInfo("Client tried to connect, but service is not installed!");
      return kConnectNotInstalled;
    }
    if (!controller->IsRunning()) {
      LogInfo("Client tried to connect, but service is not running!");
      return kConnectNotRunning;
    }
    auto pipe = std::make_unique<TNamedPipeClientSocket>();
    if (!pipe->Connect(ServiceEndpoint().fPipeName)) {
      LogInfo("Socket failed to connect (Pipe server does not exist?!)");
      return kConnectNoPipe;
    }
    // Only the service's own process may serve its pipe: anyone else serving
    // the name is treated like an absent pipe.
    const uint32_t servicePid = controller->ProcessId();
    const uint32_t serverPid = pipe->PeerProcessId();
    if (servicePid == 0 || serverPid != servicePid) {
      LogError("Pipe server (process %u) is not the service (process %u): refusing it", serverPid, servicePid);
      return kConnectNoPipe;
    }
    LogInfo("Socket successfully connected!");
    std::unique_ptr<TZVFMSCommandSocket> socket = TThreadEx::Create<TZVFMSCommandSocket>(0u, std::move(pipe));
    fRouter->AddSocket(socket.release());
    return kConnectOk;
  });
}

int32_t ZVF_STDCALL TFontLibZVFMSClient::Disconnect(TThunkMethod aStopMethod, uintptr_t aUserData) {
  fontlib::Guarded("TFontLibZVFMSClient.Disconnect", [&] {
    LogInfo("IDisconnect");
    TWatchDog::WatchIt(false, 10);
    fDisconnnecting = true;
    if (fSubscribed.exchange(false)) fRouter->UnRegisterSocketEvent(SocketEventHandler());
    const TThunkRec stop{aStopMethod, aUserData};
    TStopState state;
    {
      std::lock_guard<TCriticalSection> guard(fStopLock);
      state = fStopState;
      if (state != TStopState::ssStopped) fStopMethods.push_back(stop);
      if (state == TStopState::ssIdle) fStopState = TStopState::ssStopping;
    }
    if (state == TStopState::ssIdle) fStopThread->Run();
    // Already stopped: nobody else would call it. Nothing of the client is
    // touched after it: it may release the client's last reference.
    if (state == TStopState::ssStopped) CallStopMethod(stop);
  });
  return 0;
}

void ZVF_STDCALL TFontLibZVFMSClient::ForceCrash() {
  fontlib::Guarded("TFontLibZVFMSClient.ForceCrash",
                   [] { threadreaper::Keep(TThreadEx::Create<TCrashInstance>(u"VezeRez Forced Crash")); });
}

void TFontLibZVFMSClient::OnRouterStatus(TZVFMSStatusCode aStatus, TZVFMSErrorCode aErrCode, const std::u16string& aMsg) {
  LogInfo("ZVFMSClient received status: (%d) \"%s\"", static_cast<uint32_t>(aStatus), aMsg);
  if (fDisconnnecting.load()) return;
  switch (aStatus) {
    case TZVFMSStatusCode::scFatalError:
      fDisconnnecting = true;
      fLibClient->OnFatalError(static_cast<int32_t>(aErrCode), reinterpret_cast<const WideChar*>(aMsg.c_str()),
                               static_cast<int32_t>(aMsg.size()));
      break;
    case TZVFMSStatusCode::scStarting:
      LogInfo("Received router status that service is still starting");
      fDisconnnecting = true;
      fLibClient->OnServiceStarting();
      break;
    case TZVFMSStatusCode::scStopping:
      LogInfo("Received router status that service is stopping");
      fDisconnnecting = true;
      fLibClient->OnServiceStopping();
      break;
    case TZVFMSStatusCode::scReady: fLibClient->OnReady(); break;
    default: break;
  }
  LogInfo("ZVFMSClient received status: (%d) \"%s\"", static_cast<uint32_t>(aStatus), aMsg);
}

void TFontLibZVFMSClient::OnSocketEvent(TZVFMSCommandSocket*, TZVFMSSocketEventType aEventType) {
  // Called with no library lock held, so Disconnect does not wait for a call
  // under way; one that has not reached the host yet stops here.
  if (!fSubscribed.load()) return;
  if (aEventType == TZVFMSSocketEventType::setAdd) {
    fLibClient->OnConnected();
  } else {
    fLibClient->OnDisconnected();
  }
}

void TFontLibZVFMSClient::StopRouter() {
  LogInfo("Stopping router");
  fRouter->Terminate();
  fRouter->WaitFor();
  TThreadEx::Sleep(100);
  LogInfo("Router stopped");
}

void TFontLibZVFMSClient::StopDone(TAbstractMethodThread*) {
  LogInfo("Invoking fStopMethod");
  std::vector<TThunkRec> stops;
  {
    std::lock_guard<TCriticalSection> guard(fStopLock);
    fStopState = TStopState::ssStopped;
    stops.swap(fStopMethods);
  }
  // Nothing of the client is touched from here on: a stop method may release
  // its last reference (the client's destruction then waits for this thread).
  for (const TThunkRec& stop : stops) CallStopMethod(stop);
  LogInfo("fStopMethod invoked");
}

void TFontLibZVFMSClient::CallStopMethod(const TThunkRec& aStop) noexcept {
  // A host's exception stops here; every other stop method is still called.
  fontlib::Guarded("TFontLibZVFMSClient.fStopMethod", [&] { aStop(); });
}
