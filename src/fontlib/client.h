// TFontLibZVFMSClient: the one client object of a process. It sets up the
// identities for the handshake, owns the client-role router with its four
// workers, opens the service pipe on request, turns the router's status and
// connection events into calls on the host's IFontLibClient, and shuts the
// router down asynchronously on request. Reference counted: it destroys
// itself when the host releases its last reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fontlib/clientnodes.h"
#include "fontlibapi/fontlibapi.h"
#include "threading/methodthread.h"
#include "threading/synchronisation.h"
#include "utils/iobjectex.h"
#include "zvfmsapi/commands/router.h"
#include "zvfmsapi/identinfo.h"

class TServiceController;

// What the client connects to. The service's real names by default; tests
// and the stand-in service's tour may point a process at other names before
// the library initializes.
struct TServiceEndpoint {
  std::u16string fPipeName = u"{40E33C4F-9FC7-4200-A644-EDFA14AF1D74}";
  std::u16string fServiceName = u"ZVfms";
};
TServiceEndpoint& ServiceEndpoint();

// The library's identity in the handshake: "FMSL", this build's version, the
// library's name and GUID.
TZVFMSIdentInfo LibraryIdent();

// The library-wide objects the client unit creates at initialization
// (priority 40) and frees at finalization: the service controller and the
// feature node registry. Null before initialization and after finalization.
TServiceController* ClientServiceController();
TClientNodeList* ClientNodeList();

class TFontLibZVFMSClient : public TIObjectEx, public IZVFMSClient {
  ZVF_OBJECT("TFontLibZVFMSClient", Exception)
  ZVF_LOG_TAG("TZVFMSClient")
 public:
  // Takes a reference on aClient.
  TFontLibZVFMSClient(const TZVFMSAppInfo& aIdentInfo, IFontLibClient* aClient);
  ~TFontLibZVFMSClient() override;

  // The process's client, or null (cleared by the client's destructor).
  static TFontLibZVFMSClient* Current();

  // IInterface: TIObjectEx's, with the client's own traces.
  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID& aIID, void** aObject) override;
  uint32_t ZVF_STDCALL AddRef() override;
  uint32_t ZVF_STDCALL Release() override;
  // Destroys the client when the last reference goes: at once on a host's
  // thread; on a thread of the library's own (the stop thread, a connection's
  // thread, a worker: a host may release inside any callback) by a thread of
  // its own, because the destruction waits for those threads to end.
  int32_t _Release() noexcept override;

  // IZVFMSClient
  bool ZVF_STDCALL GetInterface(const TGUID& aGuid, IInterface** aIntf) override;
  bool ZVF_STDCALL HasInterface(const TGUID& aGuid) override;
  int32_t ZVF_STDCALL Connect() override;
  // Every call's stop method is called exactly once: the calls made before
  // the router has stopped, on the stop thread when it has; a call made
  // after that, at once on the caller's thread before Disconnect returns. A
  // stop method may release the client.
  int32_t ZVF_STDCALL Disconnect(TThunkMethod aStopMethod, uintptr_t aUserData) override;
  void ZVF_STDCALL ForceCrash() override;

  void TestOnlyConnect() { (void)Connect(); }

  // Test-only: where a client's destruction meets the unit's finalization.
  enum class THandOverPoint : uint8_t {
    hpDestroying,       // the destructor has the node registry in hand, before it clears it
    hpRegistryFreed,    // finalization has freed the node registry
  };
  static void SetHandOverHookForTests(void (*aHook)(THandOverPoint)) noexcept;
  TZVFMSCommandRouter* Router() const noexcept { return fRouter.get(); }
  IZVFMSClient* AsClient() noexcept { return this; }

 private:
  void OnRouterStatus(TZVFMSStatusCode aStatus, TZVFMSErrorCode aErrCode, const std::u16string& aMsg);
  void OnSocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType);
  TOnRouterSocketEvent SocketEventHandler() { return TOnRouterSocketEvent::Of<&TFontLibZVFMSClient::OnSocketEvent>(this); }
  void StopRouter();
  void StopDone(TAbstractMethodThread* aSender);
  static void CallStopMethod(const TThunkRec& aStop) noexcept;
  void DestroyWhereSafe() noexcept;

  // Where the one shutdown of the router stands.
  enum class TStopState : uint8_t {
    ssIdle,      // no Disconnect yet
    ssStopping,  // the stop thread runs; stop methods are collected
    ssStopped,   // done: a later Disconnect calls its stop method at once
  };

  IFontLibClient* fLibClient;                   // one reference held; called on library threads
  std::unique_ptr<TZVFMSCommandRouter> fRouter;
  std::unique_ptr<TMethodThread> fStopThread;   // "TFontLibZVFMSClient.fStopMethod"
  // The stop methods of every Disconnect, each called once when the stop is
  // done. Both guarded by fStopLock: host threads (Disconnect) and the stop
  // thread (StopDone).
  TCriticalSection fStopLock{"TFontLibZVFMSClient.fStopLock"};
  TStopState fStopState = TStopState::ssIdle;
  std::vector<TThunkRec> fStopMethods;
  std::atomic<bool> fDisconnnecting{false};
  std::atomic<bool> fSubscribed{false};
};
