// The change notifier node ("CNOT"): the host's IFontLibChangeNotifier. It
// keeps no requests: once registered with its router it subscribes with one
// "REGN" (empty payload), and from then on the service pushes one command per
// change, which the node hands to the notifier the host set for that kind.
//
// Each notifier is a record of two pointers, the user data and the callback
// of one Set call. Set writes both under fEventLock and a handler reads both
// under it, then calls with no lock held: a handler never pairs one call's
// callback with another call's user data, and a callback may set notifiers.
// Hand-over: a handler registers its call (fCalls) while it reads the record;
// Set returns only once no other thread is inside a call of the notifier it
// replaced (never waiting for its own thread's), so the host may free the
// old user data at once.
//
// Notifications are untrusted: a "GCHG" or "FCHG" shorter than its two
// 32-bit values is logged and dropped (nothing is called). A callback that
// raises: the library's and other std exceptions go on to the router, which
// records the failed delivery; anything else is contained and logged here,
// since it would otherwise end a pool worker.
//
// Threads: Set* on host threads; HandleCommand on router workers, several at
// once.
#pragma once

#include <cstdint>
#include <optional>

#include "fontlib/nodes/base/clientnode.h"
#include "fontlib/nodes/base/hostcalls.h"
#include "fontlibapi/changenotifier.h"
#include "threading/synchronisation.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

class TFontLibChangeNotifierNode final : public TFontLibFeatureNode<IFontLibChangeNotifier>,
      public TChangeNotifierProtocol {
  ZVF_OBJECT("TFontLibChangeNotifierNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.ChangeNotifier")
 public:
  static constexpr TGUID kGuid = GUID_CHANGENOTIFIER;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) { return CreateInstanceOf<TFontLibChangeNotifierNode>(aRouter); }
  explicit TFontLibChangeNotifierNode(TZVFMSCommandRouter* aRouter)
      : TFontLibFeatureNode(u"changenotifier", kNodeSignature, aRouter) {}

  void ZVF_STDCALL SetActiveChangedNotifier(void* aUserData, TChangeNotifyEvent aCallback) override;
  void ZVF_STDCALL SetLibraryChangedNotifier(void* aUserData, TChangeNotifyEvent aCallback) override;
  void ZVF_STDCALL SetLibraryManagerChangedNotifier(void* aUserData, TChangeNotifyEvent aCallback) override;
  void ZVF_STDCALL SetPluginManagerChangedNotifier(void* aUserData, TChangeNotifyEvent aCallback) override;
  void ZVF_STDCALL SetGroupChangedNotifier(void* aUserData, TChangeNotifyValuesEvent aCallback) override;
  void ZVF_STDCALL SetUserDataChangedNotifier(void* aUserData, TChangeNotifyDataEvent aCallback) override;
  void ZVF_STDCALL SetRegistryFixerChangedNotifier(void* aUserData, TChangeNotifyValuesEvent aCallback) override;
  void ZVF_STDCALL SetTagManagerChangedNotifier(void* aUserData, TChangeNotifyEvent aCallback) override;

 protected:
  // "REGN", once registered, so that no change pushed after the
  // subscription can arrive before the node is reachable.
  void Announce() override;
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  template <class TCallback>
  struct TEventRecord {
    void* fUserData = nullptr;
    TCallback fCallBack = nullptr;  // null: the kind is off
  };

  template <class TCallback>
  void SetNotifier(TEventRecord<TCallback>& aRecord, const char* aLogLine, void* aUserData, TCallback aCallback);
  // The record, read with aCall begun for it (see the file comment).
  template <class TCallback>
  TEventRecord<TCallback> ReadNotifier(const TEventRecord<TCallback>& aRecord, std::optional<THostCallTracker::TCall>& aCall);
  // Runs a host callback: see the file comment for what it may raise.
  template <class F>
  void CallHost(F&& aCall);

  void NotifyPlain(TEventRecord<TChangeNotifyEvent>& aRecord);
  void NotifyValues(TZVFMSCommand* aCommand, TEventRecord<TChangeNotifyValuesEvent>& aRecord);
  void NotifyData(TZVFMSCommand* aCommand, TEventRecord<TChangeNotifyDataEvent>& aRecord);

  THostCallTracker fCalls;  // notifier calls under way, keyed by record
  TCriticalSection fEventLock{"TFontLibChangeNotifierNode.fEventLock"};
  // Guarded by fEventLock; empty until the host sets them.
  TEventRecord<TChangeNotifyEvent> fActiveChangedEvent;
  TEventRecord<TChangeNotifyEvent> fLibraryChangedEvent;
  TEventRecord<TChangeNotifyValuesEvent> fGroupChangedEvent;
  TEventRecord<TChangeNotifyDataEvent> fUserDataChangedEvent;
  TEventRecord<TChangeNotifyEvent> fLibraryManagerChangedEvent;
  TEventRecord<TChangeNotifyEvent> fPluginManagerChangedEvent;
  TEventRecord<TChangeNotifyValuesEvent> fRegistryFixerChangedEvent;
  TEventRecord<TChangeNotifyEvent> fTagManagerChangedEvent;
};
