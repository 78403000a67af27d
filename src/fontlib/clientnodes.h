// The registry of feature nodes behind IZVFMSClient::GetInterface: one entry
// per feature class, entered at library initialization, holding the one node
// instance once a host asked for it.
//
// The registry's lock serializes lookups, creation, clearing and registration;
// node creation runs under it.
#pragma once

#include <cstdint>
#include <string>

#include "fontlibapi/interfaces_base.h"
#include "lists/threadlist.h"

class TZVFMSCommandRouter;

// Constructs a feature node on aRouter and returns its feature interface with
// one reference for the caller (a class's CreateInstance).
using TClientNodeFactory = IInterface* (*)(TZVFMSCommandRouter* aRouter);

class TClientNodeEntry {
 public:
  TClientNodeEntry(TClientNodeFactory aClass, const TGUID& aGuid) : fClass(aClass), fGuid(aGuid) {}
  ~TClientNodeEntry() { ReleaseInstance(); }
  TClientNodeEntry(const TClientNodeEntry&) = delete;
  TClientNodeEntry& operator=(const TClientNodeEntry&) = delete;

  void ReleaseInstance() noexcept {
    if (IInterface* old = Intf) {
      Intf = nullptr;
      old->Release();
    }
  }

  const TClientNodeFactory fClass;
  const TGUID fGuid;
  IInterface* Intf = nullptr;  // guarded by the registry's lock; the registry's reference
};

class TClientNodeList : public TThreadList<TClientNodeEntry*> {
 public:
  TClientNodeList() : TThreadList<TClientNodeEntry*>("TClientNodeList") {}
  ~TClientNodeList() override { FreeClientNodes(); }

  void RegisterClientNode(TClientNodeFactory aClass, const TGUID& aGuid);
  // The instance for aGuid, created on aRouter on first request; the caller
  // gets its own reference. False (aIntf untouched) for an unknown GUID. A
  // factory that raises propagates; the entry then keeps no instance.
  bool GetInterface(const TGUID& aGuid, TZVFMSCommandRouter* aRouter, IInterface** aIntf);
  bool HasInterface(const TGUID& aGuid);
  // Drops every instance; the entries stay registered.
  void ClearInterfaces();
  // Frees every entry (and instance) and empties the list.
  void FreeClientNodes();
};

// The name a registration GUID spells (its bytes in text order, zero bytes as spaces).
std::string GuidSpelledName(const TGUID& aGuid);
