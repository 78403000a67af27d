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

#include "fontlib/clientnodes.h"
#include "fontlibapi/fontlibapi.h"
#include "threading/methodthread.h"
#include "utils/iobjectex.h"
#include "zvfmsapi/commands/router.h"

class TServiceController;

// What the client connects to. The service's real names by default; tests
// and the stand-in service's tour may point a process at other names before
// the library initializes.
struct TServiceEndpoint {
  std::u16string fPipeName = u"{40E33C4F-9FC7-4200-A644-EDFA14AF1D74}";
  std::u16string fServiceName = u"ZVfms";
};
TServiceEndpoint& ServiceEndpoint();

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

  // IZVFMSClient
  bool ZVF_STDCALL GetInterface(const TGUID& aGuid, IInterface** aIntf) override;
  bool ZVF_STDCALL HasInterface(const TGUID& aGuid) override;
  int32_t ZVF_STDCALL Connect() override;
  int32_t ZVF_STDCALL Disconnect(TThunkMethod aStopMethod, uintptr_t aUserData) override;
  void ZVF_STDCALL ForceCrash() override;

  void TestOnlyConnect() { (void)Connect(); }
  TZVFMSCommandRouter* Router() const noexcept { return fRouter.get(); }
  IZVFMSClient* AsClient() noexcept { return this; }

 private:
  void OnRouterStatus(TZVFMSStatusCode aStatus, TZVFMSErrorCode aErrCode, const std::u16string& aMsg);
  void OnSocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType);
  TOnRouterSocketEvent SocketEventHandler() { return TOnRouterSocketEvent::Of<&TFontLibZVFMSClient::OnSocketEvent>(this); }
  void StopRouter();
  void StopDone(TAbstractMethodThread* aSender);

  IFontLibClient* fLibClient;                   // one reference held; called on library threads
  std::unique_ptr<TZVFMSCommandRouter> fRouter;
  std::unique_ptr<TMethodThread> fStopThread;   // "TFontLibZVFMSClient.fStopMethod"
  TThunkRec fStopMethod;                        // written by Disconnect before Run, read on the stop thread
  std::atomic<bool> fDisconnnecting{false};
  std::atomic<bool> fSubscribed{false};
};
