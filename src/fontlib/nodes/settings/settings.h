// The settings node ("SETT"): the host's IFontLibSettings. It loads the whole
// settings content from the service once ("GSET"), answers typed reads from
// a local copy, collects writes locally and ships them as one delta ("SSET")
// at the end of the outermost batch or on Flush, then tells the registered
// change callbacks. It keeps no pending requests: one load at most is
// outstanding and writes are fire-and-forget.
//
// The service's "GSET" contents (answers and pushes) are applied in the order
// they arrived (ordered delivery), so an older content never replaces a newer.
//
// Locking:
// - fLock guards the local copy. Every operation that touches it takes the
//   lock, so a host thread never meets a "GSET" answer rebuilding the copy
//   on a router worker. A delta is taken and sent under fLock, so deltas of
//   two threads leave in the order they were taken.
// - A "GSET" answer is parsed into a fresh store outside the lock and swapped
//   in under it: an answer that does not parse leaves the previous copy whole.
// - Change callbacks run with no lock of the node held (neither fLock nor
//   the callback list's lock): a callback may read settings, add or remove
//   callbacks, or wait for another thread that does. The list is copied under
//   its lock first, so a callback removed while a notification is running on
//   another thread may still be called by that notification.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "fontlibapi/settings.h"
#include "lists/threadlist.h"
#include "threading/synchronisation.h"
#include "utils/settings.h"
#include "zvfmsapi/commands/router.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

class TFontLibSettingsNode;

// The node's local copy; its flush hands the delta to the node.
class TFontLibSettings final : public TCustomSettings {
  ZVF_OBJECT("TFontLibSettings", Exception)
 public:
  explicit TFontLibSettings(TFontLibSettingsNode* aNode) : fNode(aNode) {}
  // SerializeDirty; a non-empty delta goes to the node's SendSettings.
  void FlushChanges() override;

 private:
  TFontLibSettingsNode* const fNode;  // the owner; null for a scratch copy
};

class TSettingsChangedCallbackEntry : public TObjectEx {
  ZVF_OBJECT("TSettingsChangedCallbackEntry", Exception)
 public:
  TSettingsChangedCallbackEntry(TSettingsChangedCallback aCallback, void* aUserData)
      : Callback(aCallback), UserData(aUserData) {}
  const TSettingsChangedCallback Callback;
  void* const UserData;

  // Guarded by the node's fCallState; touched by host threads that notify
  // (end a batch, flush) and that remove callbacks.
  int32_t fHolds = 1;     // the list's, plus one per notification that copied the entry
  int32_t fCalling = 0;   // calls of Callback under way, on any thread
  bool fRemoved = false;  // taken off the list: no new call starts
};

// Registration order; does not own its entries (the node frees them).
class TSettingsChangedCallbackList : public TThreadList<TSettingsChangedCallbackEntry*> {
 public:
  TSettingsChangedCallbackList() : TThreadList<TSettingsChangedCallbackEntry*>("TSettingsChangedCallbackList") {}
};

class TFontLibSettingsNode final : public TZVFMSCommandNode, public IFontLibSettings,
      public TSettingsProtocol {
  ZVF_OBJECT("TFontLibSettingsNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.Settings")
 public:
  // The registry's factory: a new node on aRouter, as IFontLibSettings with
  // one reference for the caller.
  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter);
  explicit TFontLibSettingsNode(TZVFMSCommandRouter* aRouter);
  // Changes not yet flushed are discarded.
  ~TFontLibSettingsNode() override;

  // IInterface, shared by both bases.
  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID& aIID, void** aObject) override;
  uint32_t ZVF_STDCALL AddRef() override;
  uint32_t ZVF_STDCALL Release() override;

  // IFontLibSettings. Host threads; nothing raised crosses back to the host.
  void ZVF_STDCALL Load() override;
  bool ZVF_STDCALL Loaded() override;
  bool ZVF_STDCALL AddChangedCallback(TSettingsChangedCallback aCallback, void* aUserData) override;
  bool ZVF_STDCALL RemoveChangedCallback(TSettingsChangedCallback aCallback, void* aUserData) override;
  bool ZVF_STDCALL GetNotificationsEnabled() override;
  void ZVF_STDCALL SetNotificationsEnabled(bool aValue) override;
  void ZVF_STDCALL BeginUpdate() override;
  void ZVF_STDCALL EndUpdate() override;
  bool ZVF_STDCALL SectionExists(const WideChar* aSection) override;
  void ZVF_STDCALL DeleteSection(const WideChar* aSection) override;
  void ZVF_STDCALL Flush() override;
  bool ZVF_STDCALL ReadBool(const WideChar* aSection, const WideChar* aName, bool aDefault) override;
  double ZVF_STDCALL ReadFloat(const WideChar* aSection, const WideChar* aName, double aDefault) override;
  int32_t ZVF_STDCALL ReadInteger(const WideChar* aSection, const WideChar* aName, int32_t aDefault) override;
  int64_t ZVF_STDCALL ReadInt64(const WideChar* aSection, const WideChar* aName, int64_t aDefault) override;
  int32_t ZVF_STDCALL ReadString(const WideChar* aSection, const WideChar* aName, const WideChar* aDefault,
                                 WideChar* aBuffer, int32_t aBufferLength) override;
  bool ZVF_STDCALL ReadBoolEx(const WideChar* aSection, const WideChar* aName, bool& aValue) override;
  bool ZVF_STDCALL ReadFloatEx(const WideChar* aSection, const WideChar* aName, double& aValue) override;
  bool ZVF_STDCALL ReadIntegerEx(const WideChar* aSection, const WideChar* aName, int32_t& aValue) override;
  bool ZVF_STDCALL ReadInt64Ex(const WideChar* aSection, const WideChar* aName, int64_t& aValue) override;
  bool ZVF_STDCALL ReadStringEx(const WideChar* aSection, const WideChar* aName, WideChar* aBuffer,
                                int32_t& aLength) override;
  void ZVF_STDCALL WriteBool(const WideChar* aSection, const WideChar* aName, bool aValue) override;
  void ZVF_STDCALL WriteInteger(const WideChar* aSection, const WideChar* aName, int32_t aValue) override;
  void ZVF_STDCALL WriteString(const WideChar* aSection, const WideChar* aName, const WideChar* aValue,
                               int32_t aLength) override;
  void ZVF_STDCALL WriteInt64(const WideChar* aSection, const WideChar* aName, int64_t aValue) override;
  void ZVF_STDCALL WriteFloat(const WideChar* aSection, const WideChar* aName, double aValue) override;

  // Sends aData as "SSET" (called by the local copy's flush, under fLock).
  void SendSettings(const RawByteString& aData);

 protected:
  // Router workers.
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  // "GSET" from the service: the new full content.
  void HandleSettings(TZVFMSCommand* aCommand);
  // Calls every registered callback if notifications are enabled; no lock held.
  void NotifyChanged();
  // Drops a notification's (or the list's) hold on aEntry; the last frees it.
  void DropHold(TSettingsChangedCallbackEntry* aEntry);
  // Runs aChange on the local copy under fLock, then, once the lock is
  // released, tells the callbacks if the change shipped a delta.
  template <class F>
  void ChangeLocalCopy(F aChange);

  TSettingsChangedCallbackList fCallbacks;
  // Guards the entries' fHolds, fCalling and fRemoved; fCallDone is signalled
  // whenever a call ends. A removal waits on it until no other thread is
  // inside the removed entry's callback (the thread's own calls excepted: a
  // callback may remove itself).
  std::mutex fCallState;
  std::condition_variable fCallDone;
  TFontLibSettings fSettings{this};  // guarded by fLock
  TCriticalSection fLock{"TFontLibSettingsNode.fLock"};
  std::atomic<bool> fLoaded{false};
  std::atomic<bool> fNotificationsEnabled{false};
  bool fShipped = false;  // guarded by fLock: a delta left since the last notification
};
