/*
 * Relays the service's change messages to the callbacks a host sets. The node announces itself
 * with an empty register command. Each setter stores a callback and its user data per event under
 * fEventLock, then waits out calls of the old callback still running on other threads.
 * HandleCommand picks a handler by message code. The handler copies the event's record under the
 * lock and begins a tracked call before releasing it, then calls the host with no lock held.
 * CallHost lets a std::exception reach the router and logs anything else.
 */
#include "fontlib/nodes/changenotifier/changenotifier.h"

#include <exception>
#include <mutex>

#include "fontlib/boundary.h"
#include "utils/endian.h"
#include "zvfmsapi/commands.h"

namespace {
const TClientNodeRegistration<TFontLibChangeNotifierNode> gRegistration;

// Used only to print the callback's address with %p in a setter's log line.
template <class TCallback>
const void* AsPointer(TCallback aCallback) {
  return reinterpret_cast<const void*>(aCallback);
}
}  // namespace

// The payload is empty and SendEx's result is not checked: a send with no connection is lost, and
// the next connection's setAdd announces again.
void TFontLibChangeNotifierNode::Announce() {
  auto command = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(0));
  command->SetDestNID(kNodeSignature);
  SendEx(kRegisterCode, command.get());
}

template <class TCallback>
void TFontLibChangeNotifierNode::SetNotifier(TEventRecord<TCallback>& aRecord, const char* aLogLine, void* aUserData,
                                             TCallback aCallback) {
  // Guarded keeps anything raised here from reaching the host.
  fontlib::Guarded("TFontLibChangeNotifierNode.SetNotifier", [&] {
    LogInfo(aLogLine, AsPointer(aCallback), static_cast<const void*>(aUserData));
    {
      // Both fields change together under the lock, so a reader never pairs one notifier's
      // callback with another's user data. The wait below runs after the lock is released: a
      // callback that sets another notifier would otherwise block on fEventLock while its setter
      // waits for it.
      std::lock_guard<TCriticalSection> guard(fEventLock);
      aRecord.fUserData = aUserData;
      aRecord.fCallBack = aCallback;
    }
    // The notifier replaced may still run on a worker: the host may free its
    // user data once this returns.
    fCalls.WaitForOthers(&aRecord);
  });
}

// The tracked call begins before fEventLock is released, so a setter that takes the lock
// afterwards finds it and waits. The copy returned lets the host be called without the lock, with
// the values in force at read time. The call ends when the caller's optional is destroyed.
template <class TCallback>
TFontLibChangeNotifierNode::TEventRecord<TCallback> TFontLibChangeNotifierNode::ReadNotifier(
    const TEventRecord<TCallback>& aRecord, std::optional<THostCallTracker::TCall>& aCall) {
  std::lock_guard<TCriticalSection> guard(fEventLock);
  // With no callback set, no call is tracked and the caller does nothing.
  if (aRecord.fCallBack != nullptr) aCall.emplace(fCalls, &aRecord);
  return aRecord;
}

// Each setter passes its own record as the tracker key. A null aCallback switches the event off,
// and the wait still covers any running call of the callback it replaced.
void ZVF_STDCALL TFontLibChangeNotifierNode::SetActiveChangedNotifier(void* aUserData, TChangeNotifyEvent aCallback) {
  SetNotifier(fActiveChangedEvent, "Setting active changed notifier @0x%p with userdata @0x%p", aUserData, aCallback);
}

void ZVF_STDCALL TFontLibChangeNotifierNode::SetLibraryChangedNotifier(void* aUserData, TChangeNotifyEvent aCallback) {
  SetNotifier(fLibraryChangedEvent, "Setting library changed notifier @0x%p with userdata @0x%p", aUserData, aCallback);
}

void ZVF_STDCALL TFontLibChangeNotifierNode::SetLibraryManagerChangedNotifier(void* aUserData,
                                                                              TChangeNotifyEvent aCallback) {
  SetNotifier(fLibraryManagerChangedEvent, "Setting library manager changed notifier @0x%p with userdata @0x%p",
              aUserData, aCallback);
}

void ZVF_STDCALL TFontLibChangeNotifierNode::SetPluginManagerChangedNotifier(void* aUserData,
                                                                             TChangeNotifyEvent aCallback) {
  SetNotifier(fPluginManagerChangedEvent, "Setting plugin manager changed notifier @0x%p with userdata @0x%p",
              aUserData, aCallback);
}

void ZVF_STDCALL TFontLibChangeNotifierNode::SetGroupChangedNotifier(void* aUserData,
                                                                     TChangeNotifyValuesEvent aCallback) {
  SetNotifier(fGroupChangedEvent, "Setting group changed notifier @0x%p with userdata @0x%p", aUserData, aCallback);
}

void ZVF_STDCALL TFontLibChangeNotifierNode::SetUserDataChangedNotifier(void* aUserData,
                                                                        TChangeNotifyDataEvent aCallback) {
  SetNotifier(fUserDataChangedEvent, "Setting userdata changed notifier @0x%p with userdata @0x%p", aUserData,
              aCallback);
}

void ZVF_STDCALL TFontLibChangeNotifierNode::SetRegistryFixerChangedNotifier(void* aUserData,
                                                                             TChangeNotifyValuesEvent aCallback) {
  SetNotifier(fRegistryFixerChangedEvent, "Setting registry fixer changed notifier @0x%p with userdata @0x%p",
              aUserData, aCallback);
}

void ZVF_STDCALL TFontLibChangeNotifierNode::SetTagManagerChangedNotifier(void* aUserData,
                                                                          TChangeNotifyEvent aCallback) {
  SetNotifier(fTagManagerChangedEvent, "Setting tag manager changed notifier @0x%p with userdata @0x%p", aUserData,
              aCallback);
}

// Anything that is not a std::exception is logged and swallowed, so a host's odd throw does not
// end the router worker.
template <class F>
void TFontLibChangeNotifierNode::CallHost(F&& aCall) {
  try {
    aCall();
  } catch (const std::exception&) {
    throw;  // the router records the failed delivery
  } catch (...) {
    LogError("Change notifier callback raised an exception of an unknown kind");
  }
}

void TFontLibChangeNotifierNode::NotifyPlain(TEventRecord<TChangeNotifyEvent>& aRecord) {
  // The optional is declared before the record and outlives the host call; it is destroyed on
  // return, which ends the tracked call and wakes waiting setters.
  std::optional<THostCallTracker::TCall> call;
  const auto record = ReadNotifier(aRecord, call);
  if (record.fCallBack != nullptr) CallHost([&] { record.fCallBack(record.fUserData); });
}

void TFontLibChangeNotifierNode::NotifyValues(TZVFMSCommand* aCommand, TEventRecord<TChangeNotifyValuesEvent>& aRecord) {
  // The two values are read at offsets 0 and 4, so a payload under 8 bytes is dropped before any
  // read. Bytes past 8 are ignored; a 6-byte payload is logged and no callback runs.
  if (aCommand->DataSize() < 8) {
    LogError("Change notification \"%s\" of %u bytes dropped: shorter than its two values",
             SignatureText(aCommand->CommandSig()), aCommand->DataSize());
    return;
  }
  const uint32_t value1 = LoadLE32(aCommand->Data());
  const uint32_t value2 = LoadLE32(aCommand->Data() + 4);
  std::optional<THostCallTracker::TCall> call;
  const auto record = ReadNotifier(aRecord, call);
  if (record.fCallBack != nullptr) CallHost([&] { record.fCallBack(record.fUserData, value1, value2); });
}

void TFontLibChangeNotifierNode::NotifyData(TZVFMSCommand* aCommand, TEventRecord<TChangeNotifyDataEvent>& aRecord) {
  // The payload is passed on as it arrived, with no length check: an empty one reaches the host
  // with size 0.
  std::optional<THostCallTracker::TCall> call;
  const auto record = ReadNotifier(aRecord, call);
  if (record.fCallBack != nullptr) {
    CallHost([&] { record.fCallBack(record.fUserData, aCommand->Data(), aCommand->DataSize()); });
  }
}

// The code decides the message's shape. Four codes carry nothing that is read, group and registry
// fixer carry two 32-bit little-endian values, and userdata carries raw bytes. Any other code goes
// to UnknownCommand.
void TFontLibChangeNotifierNode::HandleCommand(TZVFMSCommand* aCommand) {
  switch (aCommand->CommandSig()) {
    case kActiveCode:
      LogInfo("Received active changed message");
      return NotifyPlain(fActiveChangedEvent);
    case kLibraryCode:
      LogInfo("Received library changed message");
      return NotifyPlain(fLibraryChangedEvent);
    case kLibraryManagerCode:
      LogInfo("Received library manager changed message");
      return NotifyPlain(fLibraryManagerChangedEvent);
    case kPluginManagerCode:
      LogInfo("Received plugin manager changed message");
      return NotifyPlain(fPluginManagerChangedEvent);
    case kGroupCode:
      LogInfo("Received group changed message");
      return NotifyValues(aCommand, fGroupChangedEvent);
    case kUserDataCode:
      LogInfo("Received userdata changed message");
      return NotifyData(aCommand, fUserDataChangedEvent);
    case kRegistryFixerCode:
      LogInfo("Received registry fixer changed message");
      return NotifyValues(aCommand, fRegistryFixerChangedEvent);
    case kTagManagerCode:
      LogInfo("Received tag manager changed message");
      return NotifyPlain(fTagManagerChangedEvent);
    default:
      return UnknownCommand(aCommand);
  }
}
