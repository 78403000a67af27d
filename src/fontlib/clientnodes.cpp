/*
 * Keeps the feature-node registry. Registration appends an entry, and lookups scan the list in
 * order under the list's own lock. Instances are created only on first request, through the
 * entry's factory. ClearInterfaces drops the instances but keeps the entries, while
 * FreeClientNodes deletes the entries themselves, and each entry's destructor releases its
 * instance.
 */
#include "fontlib/clientnodes.h"

#include <mutex>

#include "zvfmsapi/commands/handshakepayloads.h"

std::string GuidSpelledName(const TGUID& aGuid) {
  // The bytes are taken in text order: D1, D2 and D3 high byte first, then D4 as stored.
  const uint8_t bytes[16] = {static_cast<uint8_t>(aGuid.D1 >> 24), static_cast<uint8_t>(aGuid.D1 >> 16),
                             static_cast<uint8_t>(aGuid.D1 >> 8),  static_cast<uint8_t>(aGuid.D1),
                             static_cast<uint8_t>(aGuid.D2 >> 8),  static_cast<uint8_t>(aGuid.D2),
                             static_cast<uint8_t>(aGuid.D3 >> 8),  static_cast<uint8_t>(aGuid.D3),
                             aGuid.D4[0], aGuid.D4[1], aGuid.D4[2], aGuid.D4[3],
                             aGuid.D4[4], aGuid.D4[5], aGuid.D4[6], aGuid.D4[7]};
  std::string text;
  // Each byte in 0x20..0x7E is kept as its character and any other byte becomes a space, so the
  // result always has 16 characters.
  for (uint8_t b : bytes) text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : ' ';
  return text;
}

void TClientNodeList::RegisterClientNode(TClientNodeFactory aClass, const TGUID& aGuid) {
  LogInfo("Node with guid \"%s\" = \"%s\" is registering", GuidToString(aGuid), GuidSpelledName(aGuid));
  Add(new TClientNodeEntry(aClass, aGuid));
}

bool TClientNodeList::GetInterface(const TGUID& aGuid, TZVFMSCommandRouter* aRouter, IInterface** aIntf) {
  std::lock_guard<TThreadList<TClientNodeEntry*>> guard(*this);
  LogInfo("Received request for an interface with guid \"%s\"", GuidSpelledName(aGuid));
  for (int32_t i = 0; i < Count(); ++i) {
    TClientNodeEntry* entry = GetItem(i);
    // A GUID registered twice is served only by its first entry, because the loop returns at the
    // first match.
    if (!(entry->fGuid == aGuid)) continue;
    if (entry->Intf != nullptr) {
      LogInfo("  Interface found. Returning instance...");
    } else {
      LogInfo("  Interface found, but has no instance. Creating...");
      // When the factory returns null, the entry stays empty and the call returns false, so the
      // next request tries the factory again.
      entry->Intf = entry->fClass(aRouter);
    }
    if (entry->Intf == nullptr) return false;
    // The caller gets its own reference here, and the registry keeps the one it holds in Intf.
    entry->Intf->AddRef();
    *aIntf = entry->Intf;
    return true;
  }
  return false;
}

bool TClientNodeList::HasInterface(const TGUID& aGuid) {
  std::lock_guard<TThreadList<TClientNodeEntry*>> guard(*this);
  for (int32_t i = 0; i < Count(); ++i) {
    if (GetItem(i)->fGuid == aGuid) return true;
  }
  return false;
}

void TClientNodeList::ClearInterfaces() {
  std::lock_guard<TThreadList<TClientNodeEntry*>> guard(*this);
  LogInfo("TFontLibZVFMSClient.ClearInterfaces %d nodes", Count());
  for (int32_t i = 0; i < Count(); ++i) GetItem(i)->ReleaseInstance();
  LogInfo("TFontLibZVFMSClient.ClearInterfaces done.");
}

void TClientNodeList::FreeClientNodes() {
  std::lock_guard<TThreadList<TClientNodeEntry*>> guard(*this);
  LogInfo("TFontLibZVFMSClient.FreeClientNodes %d nodes", Count());
  while (Count() > 0) delete Extract(Count() - 1);
  LogInfo("TFontLibZVFMSClient.FreeClientNodes done.");
}
