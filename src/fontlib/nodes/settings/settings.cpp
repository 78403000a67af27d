/*
 * Implements the settings node. Host calls read and write a local TFontLibSettings copy under
 * fLock. A kLoadCode answer is parsed aside and swapped in, and a flushed delta leaves through
 * SendSettings, which marks fShipped. ChangeLocalCopy runs each mutating call under fLock, takes
 * fShipped on the way out and, after releasing the lock, calls NotifyChanged. Notification and
 * callback removal share per-entry hold and call counters under fCallState, plus a thread-local
 * stack of callbacks in progress, so a removal waits only for other threads. Every host-facing
 * method goes through AtBoundary, which records anything raised and returns a fallback value.
 */
#include "fontlib/nodes/settings/settings.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "debug/exceptionrecorder.h"
#include "fontlib/client.h"
#include "fontlib/clientnodes.h"
#include "utils/initializer.h"
#include "zvfmsapi/commands.h"

namespace {

// A zero-terminated boundary text; null counts as empty.
std::u16string_view Text(const WideChar* aText) noexcept {
  // A null pointer gives an empty view, so callers pass section and key names unchecked; otherwise
  // the length is found by scanning to the first zero unit.
  if (aText == nullptr) return {};
  const auto* units = reinterpret_cast<const char16_t*>(aText);
  return std::u16string_view(units);
}

// Runs an interface operation; nothing it raises reaches the host. What is
// caught goes to the exception recorder and the operation gives aFallback.
template <class R, class F>
R AtBoundary(const char* aOperation, R aFallback, F aCall) noexcept {
  try {
    return aCall();
  } catch (const std::exception& e) {
    exceptionrecorder::HandleCaughtException(e, std::string("TFontLibSettingsNode.") + aOperation);
  } catch (...) {
    exceptionrecorder::StoreException(std::string("TFontLibSettingsNode.") + aOperation + ": unknown exception");
  }
  return aFallback;
}

template <class F>
void AtBoundary(const char* aOperation, F aCall) noexcept {
  // The void form reuses the valued one with a dummy result of 0 that is discarded, so void
  // operations get the same recording.
  AtBoundary(aOperation, 0, [&] {
    aCall();
    return 0;
  });
}

void CopyUnits(const std::u16string& aText, size_t aCount, WideChar* aBuffer) noexcept {
  // A zero count skips memcpy, so an empty text never touches aBuffer, which may then be null.
  if (aCount > 0) std::memcpy(aBuffer, aText.data(), aCount * sizeof(char16_t));
}

// Enters the node class into the client's registry once the client unit
// (order 40) has created it.
void SettingsUnit(TInitializerEvent aEvent) {
  switch (aEvent) {
    // Order 50 places this unit after the client unit at order 40, whose node list must exist
    // before registration.
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&SettingsUnit, 50); break;
    case TInitializerEvent::ieInitialize:
      // Without a client node list the class is simply not registered; nothing is raised.
      if (TClientNodeList* nodes = ClientNodeList()) nodes->RegisterClientNode(&TFontLibSettingsNode::CreateInstance, GUID_SETTINGS);
      break;
    case TInitializerEvent::ieFinalize: break;
  }
}
const TUnitRegistration gRegistration(&SettingsUnit);

}  // namespace

// ---------------------------------------------------------------------------
void TFontLibSettings::FlushChanges() {
  // A scratch copy (fNode null, as in HandleSettings) serializes but never sends. An empty delta
  // sends nothing, so fShipped stays false and no one is notified.
  const RawByteString delta = SerializeDirty();
  if (!delta.empty() && fNode != nullptr) fNode->SendSettings(delta);
}

// ---------------------------------------------------------------------------
IInterface* TFontLibSettingsNode::CreateInstance(TZVFMSCommandRouter* aRouter) {
  TRef<TFontLibSettingsNode> node = TZVFMSCommandNode::Create<TFontLibSettingsNode>(aRouter);
  IFontLibSettings* intf = node.get();
  intf->AddRef();
  return intf;  // the caller's reference; the creator's goes with node
}

TFontLibSettingsNode::TFontLibSettingsNode(TZVFMSCommandRouter* aRouter)
    : TZVFMSCommandNode(u"settings", kNodeSignature, true, aRouter) {
  LogInfo("Creating Node");
}

TFontLibSettingsNode::~TFontLibSettingsNode() {
  LogInfo("Destroying Node");
  // No notification runs now (each runs inside a call on this node, whose
  // caller holds a reference): the list's hold is the last.
  std::lock_guard<TSettingsChangedCallbackList> guard(fCallbacks);
  // Each entry's list hold is dropped, and any entry no notification still holds is deleted here.
  // Clear then empties the list of pointers it no longer owns.
  for (int32_t i = fCallbacks.Count() - 1; i >= 0; --i) DropHold(fCallbacks[i]);
  fCallbacks.Clear();
}

HRESULT_ZVF ZVF_STDCALL TFontLibSettingsNode::QueryInterface(const TGUID& aIID, void** aObject) {
  return TIObjectEx::QueryInterface(aIID, aObject);
}
uint32_t ZVF_STDCALL TFontLibSettingsNode::AddRef() { return TIObjectEx::AddRef(); }
uint32_t ZVF_STDCALL TFontLibSettingsNode::Release() { return TIObjectEx::Release(); }

// ---------------------------------------------------------------------------
void TFontLibSettingsNode::HandleCommand(TZVFMSCommand* aCommand) {
  const uint32_t code = aCommand->CommandSig();
  // Only kLoadCode carries content; kChangeCode is accepted silently, and every other code goes to
  // UnknownCommand.
  if (code == kLoadCode) {
    HandleSettings(aCommand);
  } else if (code == kChangeCode) {
    // The service's own "SSET": accepted, nothing to do.
  } else {
    UnknownCommand(aCommand);
  }
}

void TFontLibSettingsNode::HandleSettings(TZVFMSCommand* aCommand) {
  // The payload is copied into a byte string before parsing.
  const RawByteString data(reinterpret_cast<const char*>(aCommand->Data()), aCommand->DataSize());
  // Parsed aside: an answer that does not parse raises here (the router
  // records the failed delivery) and leaves the local copy whole.
  TFontLibSettings fresh(nullptr);
  fresh.Deserialize(data);
  std::lock_guard<TCriticalSection> guard(fLock);
  LogInfo("[CMD] Receiving settings from service");
  // Readers under fLock see either the whole old content or the whole new one. fresh, declared
  // before the guard, is destroyed after the lock is released.
  fSettings.SwapContent(fresh);
  // Set only after the swap; Loaded reads it with acquire, so true means at least one content has
  // been installed.
  fLoaded.store(true, std::memory_order_release);
}

void TFontLibSettingsNode::SendSettings(const RawByteString& aData) {
  auto command = TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(aData.data(), static_cast<uint32_t>(aData.size())));
  command->SetDestNID(kNodeSignature);
  SendEx(kChangeCode, command.get());
  // ChangeLocalCopy takes this flag under fLock to decide whether to notify after the change.
  fShipped = true;
}

namespace {

// The change callbacks this thread is inside now (innermost last): a removal
// from inside a callback does not wait for the calls of its own thread.
thread_local std::vector<const TSettingsChangedCallbackEntry*> tCallingHere;

}  // namespace

void TFontLibSettingsNode::DropHold(TSettingsChangedCallbackEntry* aEntry) {
  bool last = false;
  {
    std::lock_guard<std::mutex> guard(fCallState);
    // The count changes only under fCallState, as in NotifyChanged and RemoveChangedCallback. The
    // delete runs after the mutex is released.
    last = --aEntry->fHolds == 0;
  }
  if (last) delete aEntry;
}

// Hand-over: the notification copies the entries, each with a hold, under the
// list's lock; it calls each one that is still listed at its turn with no lock
// held. A removal takes the entry off the list (no new call starts) and waits
// until no other thread is inside its callback; the last hold frees it.
void TFontLibSettingsNode::NotifyChanged() {
  // While disabled, ChangeLocalCopy has already taken fShipped, so a delta sent then is never
  // announced later.
  if (!fNotificationsEnabled.load(std::memory_order_acquire)) return;
  std::vector<TSettingsChangedCallbackEntry*> entries;
  {
    std::lock_guard<TSettingsChangedCallbackList> guard(fCallbacks);
    // The list's lock comes before fCallState here; RemoveChangedCallback takes them one after the
    // other, never nested the other way.
    std::lock_guard<std::mutex> state(fCallState);
    entries.reserve(static_cast<size_t>(fCallbacks.Count()));
    for (int32_t i = 0; i < fCallbacks.Count(); ++i) {
      // Each copied entry gains a hold, so neither a removal nor the destructor can free it before
      // this pass reaches it.
      ++fCallbacks[i]->fHolds;
      entries.push_back(fCallbacks[i]);
    }
  }
  // Ends the call under way (if any) and drops every hold not yet dropped,
  // also when a callback's exception passes on to the caller.
  struct TPass {
    TFontLibSettingsNode& node;
    std::vector<TSettingsChangedCallbackEntry*>& entries;
    // next is the first copied entry whose hold is not yet dropped; the destructor drops from
    // there onward.
    size_t next = 0;
    // Non-null only between a call's start and its EndCall.
    TSettingsChangedCallbackEntry* calling = nullptr;
    void EndCall() {
      if (calling == nullptr) return;
      tCallingHere.pop_back();
      {
        std::lock_guard<std::mutex> guard(node.fCallState);
        --calling->fCalling;
      }
      node.fCallDone.notify_all();
      calling = nullptr;
    }
    ~TPass() {
      EndCall();
      for (; next < entries.size(); ++next) node.DropHold(entries[next]);
    }
  } pass{*this, entries};
  for (; pass.next < entries.size(); ++pass.next) {
    TSettingsChangedCallbackEntry* entry = entries[pass.next];
    bool call = false;
    {
      std::lock_guard<std::mutex> guard(fCallState);
      // A removed entry is skipped, but its hold is still dropped below. fCalling rises under the
      // same lock the removal uses, so either the removal sees this call or this loop sees
      // fRemoved.
      call = !entry->fRemoved;
      if (call) ++entry->fCalling;
    }
    if (call) {
      tCallingHere.push_back(entry);
      pass.calling = entry;
      // Only Exception is caught and recorded. Anything else leaves the loop, and TPass's
      // destructor ends the call and drops the remaining holds.
      try {
        entry->Callback(entry->UserData);
      } catch (const Exception& e) {
        LogError("Got an exception while trying to dispatch settings changed notification: %s", e.Message());
        exceptionrecorder::HandleCaughtException(e, "TFontLibSettingsNode.NotifyChanged");
      }
      // Pops tCallingHere and signals fCallDone, so a waiting removal rechecks its count.
      pass.EndCall();
    }
    // Frees the entry here if its list hold was dropped while this pass held it.
    DropHold(entry);
  }
}

template <class F>
void TFontLibSettingsNode::ChangeLocalCopy(F aChange) {
  bool shipped = false;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    // Taken on every way out, so a raised change never leaves the flag for
    // the next caller.
    struct TakeFlag {
      bool& flag;
      bool& out;
      // std::exchange hands the flag to shipped and resets it, so a delta sent by this change is
      // announced once.
      ~TakeFlag() { out = std::exchange(flag, false); }
    } take{fShipped, shipped};
    aChange();
  }
  // Runs after the guard's scope ends, so callbacks never hold fLock.
  if (shipped) NotifyChanged();
}

// ---------------------------------------------------------------------------
void ZVF_STDCALL TFontLibSettingsNode::Load() {
  AtBoundary("Load", [&] {
    LogInfo("[ACT] Loading settings");
    // The load request carries no data; its answer arrives in HandleCommand as kLoadCode and
    // replaces the copy.
    auto command = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::CreateEmpty());
    command->SetDestNID(kNodeSignature);
    SendEx(kLoadCode, command.get());
  });
}

bool ZVF_STDCALL TFontLibSettingsNode::Loaded() { return fLoaded.load(std::memory_order_acquire); }

bool ZVF_STDCALL TFontLibSettingsNode::AddChangedCallback(TSettingsChangedCallback aCallback, void* aUserData) {
  return AtBoundary("AddChangedCallback", false, [&] {
    // Duplicates are allowed. The same callback and user data added twice are called twice and
    // need two removals, since a removal deletes only the first match.
    auto* entry = new TSettingsChangedCallbackEntry(aCallback, aUserData);
    try {
      fCallbacks.Add(entry);
    } catch (...) {
      delete entry;
      throw;
    }
    return true;
  });
}

bool ZVF_STDCALL TFontLibSettingsNode::RemoveChangedCallback(TSettingsChangedCallback aCallback, void* aUserData) {
  return AtBoundary("RemoveChangedCallback", false, [&] {
    TSettingsChangedCallbackEntry* found = nullptr;
    {
      std::lock_guard<TSettingsChangedCallbackList> guard(fCallbacks);
      for (int32_t i = 0; i < fCallbacks.Count(); ++i) {
        TSettingsChangedCallbackEntry* entry = fCallbacks[i];
        if (entry->Callback == aCallback && entry->UserData == aUserData) {
          found = entry;
          fCallbacks.Delete(i);
          break;
        }
      }
    }
    // No match returns false without waiting.
    if (found == nullptr) return false;
    // Once this returns the host may free what the callback uses: wait for
    // the calls under way on other threads (never for this thread's own).
    {
      std::unique_lock<std::mutex> state(fCallState);
      found->fRemoved = true;
      // own counts this thread's nested calls of the entry. For example, with one call here and
      // one on another thread, fCalling is 2 and own is 1, so the wait ends once the other
      // thread's EndCall brings fCalling to 1.
      const auto own = static_cast<int32_t>(std::count(tCallingHere.begin(), tCallingHere.end(), found));
      fCallDone.wait(state, [&] { return found->fCalling <= own; });
    }
    // Drops the list's hold; a notification still holding a copy frees the entry later.
    DropHold(found);
    return true;
  });
}

bool ZVF_STDCALL TFontLibSettingsNode::GetNotificationsEnabled() {
  return fNotificationsEnabled.load(std::memory_order_acquire);
}

void ZVF_STDCALL TFontLibSettingsNode::SetNotificationsEnabled(bool aValue) {
  fNotificationsEnabled.store(aValue, std::memory_order_release);
}

void ZVF_STDCALL TFontLibSettingsNode::BeginUpdate() {
  // Goes through ChangeLocalCopy so that a batch call which makes the copy flush a delta notifies
  // the callbacks.
  AtBoundary("BeginUpdate", [&] { ChangeLocalCopy([&] { fSettings.BeginUpdate(); }); });
}

void ZVF_STDCALL TFontLibSettingsNode::EndUpdate() {
  AtBoundary("EndUpdate", [&] { ChangeLocalCopy([&] { fSettings.EndUpdate(); }); });
}

bool ZVF_STDCALL TFontLibSettingsNode::SectionExists(const WideChar* aSection) {
  return AtBoundary("SectionExists", false, [&] {
    // Read-only: taken under fLock without ChangeLocalCopy, so no notification follows.
    std::lock_guard<TCriticalSection> guard(fLock);
    return fSettings.SectionExists(Text(aSection));
  });
}

void ZVF_STDCALL TFontLibSettingsNode::DeleteSection(const WideChar* aSection) {
  AtBoundary("DeleteSection", [&] { ChangeLocalCopy([&] { fSettings.DeleteSection(Text(aSection)); }); });
}

void ZVF_STDCALL TFontLibSettingsNode::Flush() {
  // Notifies only if FlushChanges found dirty state and sent a delta.
  AtBoundary("Flush", [&] { ChangeLocalCopy([&] { fSettings.FlushChanges(); }); });
}

// ---------------------------------------------------------------------------
bool ZVF_STDCALL TFontLibSettingsNode::ReadBool(const WideChar* aSection, const WideChar* aName, bool aDefault) {
  // If the read raises, the result is aDefault, the same fallback the copy is given.
  return AtBoundary("ReadBool", aDefault, [&] {
    std::lock_guard<TCriticalSection> guard(fLock);
    return fSettings.ReadBool(Text(aSection), Text(aName), aDefault);
  });
}

double ZVF_STDCALL TFontLibSettingsNode::ReadFloat(const WideChar* aSection, const WideChar* aName, double aDefault) {
  return AtBoundary("ReadFloat", aDefault, [&] {
    std::lock_guard<TCriticalSection> guard(fLock);
    return fSettings.ReadFloat(Text(aSection), Text(aName), aDefault);
  });
}

int32_t ZVF_STDCALL TFontLibSettingsNode::ReadInteger(const WideChar* aSection, const WideChar* aName,
                                                      int32_t aDefault) {
  return AtBoundary("ReadInteger", aDefault, [&] {
    std::lock_guard<TCriticalSection> guard(fLock);
    return fSettings.ReadInteger(Text(aSection), Text(aName), aDefault);
  });
}

int64_t ZVF_STDCALL TFontLibSettingsNode::ReadInt64(const WideChar* aSection, const WideChar* aName,
                                                    int64_t aDefault) {
  return AtBoundary("ReadInt64", aDefault, [&] {
    std::lock_guard<TCriticalSection> guard(fLock);
    return fSettings.ReadInt64(Text(aSection), Text(aName), aDefault);
  });
}

int32_t ZVF_STDCALL TFontLibSettingsNode::ReadString(const WideChar* aSection, const WideChar* aName,
                                                     const WideChar* aDefault, WideChar* aBuffer,
                                                     int32_t aBufferLength) {
  return AtBoundary("ReadString", 0, [&] {
    // Without a usable buffer the call returns 0 without reading the settings.
    if (aBuffer == nullptr || aBufferLength <= 0) return 0;
    const size_t capacity = static_cast<size_t>(aBufferLength);
    std::u16string text;
    {
      std::lock_guard<TCriticalSection> guard(fLock);
      // A missing key takes aDefault, with null counting as empty.
      if (!fSettings.ReadStringEx(Text(aSection), Text(aName), text)) text = Text(aDefault);
    }
    // A stored text too long for the buffer is replaced by the default. For example, with a
    // capacity of 4 and a stored 6-unit text, the default is used; a default longer than 4 is then
    // cut to 4 units by the min below.
    if (text.size() > capacity) text = Text(aDefault);
    const size_t count = std::min(capacity, text.size());
    CopyUnits(text, count, aBuffer);
    // Returns the count of units written; no terminating zero is added.
    return static_cast<int32_t>(count);
  });
}

bool ZVF_STDCALL TFontLibSettingsNode::ReadBoolEx(const WideChar* aSection, const WideChar* aName, bool& aValue) {
  return AtBoundary("ReadBoolEx", false, [&] {
    std::lock_guard<TCriticalSection> guard(fLock);
    return fSettings.ReadBoolEx(Text(aSection), Text(aName), aValue);
  });
}

bool ZVF_STDCALL TFontLibSettingsNode::ReadFloatEx(const WideChar* aSection, const WideChar* aName, double& aValue) {
  return AtBoundary("ReadFloatEx", false, [&] {
    std::lock_guard<TCriticalSection> guard(fLock);
    return fSettings.ReadFloatEx(Text(aSection), Text(aName), aValue);
  });
}

bool ZVF_STDCALL TFontLibSettingsNode::ReadIntegerEx(const WideChar* aSection, const WideChar* aName,
                                                     int32_t& aValue) {
  return AtBoundary("ReadIntegerEx", false, [&] {
    std::lock_guard<TCriticalSection> guard(fLock);
    return fSettings.ReadIntegerEx(Text(aSection), Text(aName), aValue);
  });
}

bool ZVF_STDCALL TFontLibSettingsNode::ReadInt64Ex(const WideChar* aSection, const WideChar* aName,
                                                   int64_t& aValue) {
  return AtBoundary("ReadInt64Ex", false, [&] {
    std::lock_guard<TCriticalSection> guard(fLock);
    return fSettings.ReadInt64Ex(Text(aSection), Text(aName), aValue);
  });
}

bool ZVF_STDCALL TFontLibSettingsNode::ReadStringEx(const WideChar* aSection, const WideChar* aName,
                                                    WideChar* aBuffer, int32_t& aLength) {
  return AtBoundary("ReadStringEx", false, [&] {
    std::u16string text;
    {
      std::lock_guard<TCriticalSection> guard(fLock);
      if (!fSettings.ReadStringEx(Text(aSection), Text(aName), text)) return false;
    }
    // aLength is the capacity on entry and the text's length on success. For example, with a
    // capacity of 5, a 3-unit text copies 3 units and sets aLength to 3; a 6-unit text returns
    // false and leaves aLength unchanged.
    if (aLength < 0 || text.size() > static_cast<size_t>(aLength)) return false;
    // A null buffer succeeds only for an empty text, which sets aLength to 0.
    if (aBuffer == nullptr && !text.empty()) return false;
    CopyUnits(text, text.size(), aBuffer);
    aLength = static_cast<int32_t>(text.size());
    return true;
  });
}

// ---------------------------------------------------------------------------
void ZVF_STDCALL TFontLibSettingsNode::WriteBool(const WideChar* aSection, const WideChar* aName, bool aValue) {
  // Like every mutation, a write notifies only if it made the copy send a delta.
  AtBoundary("WriteBool", [&] { ChangeLocalCopy([&] { fSettings.WriteBool(Text(aSection), Text(aName), aValue); }); });
}

void ZVF_STDCALL TFontLibSettingsNode::WriteInteger(const WideChar* aSection, const WideChar* aName, int32_t aValue) {
  AtBoundary("WriteInteger",
             [&] { ChangeLocalCopy([&] { fSettings.WriteInteger(Text(aSection), Text(aName), aValue); }); });
}

void ZVF_STDCALL TFontLibSettingsNode::WriteString(const WideChar* aSection, const WideChar* aName,
                                                   const WideChar* aValue, int32_t aLength) {
  AtBoundary("WriteString", [&] {
    // Exactly aLength code units; a null text or a negative length is empty.
    std::u16string_view value;
    // The value is not scanned for a terminator, so embedded zero units are kept.
    if (aValue != nullptr && aLength > 0) {
      value = std::u16string_view(reinterpret_cast<const char16_t*>(aValue), static_cast<size_t>(aLength));
    }
    ChangeLocalCopy([&] { fSettings.WriteString(Text(aSection), Text(aName), value); });
  });
}

void ZVF_STDCALL TFontLibSettingsNode::WriteInt64(const WideChar* aSection, const WideChar* aName, int64_t aValue) {
  AtBoundary("WriteInt64", [&] { ChangeLocalCopy([&] { fSettings.WriteInt64(Text(aSection), Text(aName), aValue); }); });
}

void ZVF_STDCALL TFontLibSettingsNode::WriteFloat(const WideChar* aSection, const WideChar* aName, double aValue) {
  AtBoundary("WriteFloat", [&] { ChangeLocalCopy([&] { fSettings.WriteFloat(Text(aSection), Text(aName), aValue); }); });
}
