// The service's settings node ("SETT"): one settings document, kept in the
// model's store (seeded with a few sections when the store holds none). A
// change is committed to the store before it is applied and pushed. "GSET" is answered with the full form; an
// "SSET" delta is checked whole, applied, and the new full form is pushed as
// "GSET" to every other connection that has loaded the settings, which
// replaces their local copies. Commands of one connection are taken in the
// order they were sent, so a "GSET" after an "SSET" sees the change.
#pragma once

#include <cstdint>
#include <set>

#include "threading/synchronisation.h"
#include "store/modelstore.h"
#include "utils/settings.h"
#include "zvfmsapi/commands/router.h"

namespace zvfmsd {

// The service's store: the service keeps no deltas of its own, so a flush
// has nothing to ship.
class TServiceSettings final : public TCustomSettings {
 public:
  void FlushChanges() override {}
};

class TSettingsServiceNode final : public TZVFMSCommandNode {
  ZVF_OBJECT("TSettingsServiceNode", EZVFMSRouterException)
 public:
  // Raises EStoreError when the seed cannot be stored.
  TSettingsServiceNode(TZVFMSCommandRouter* aRouter, TModelStore& aKeeper);
  ~TSettingsServiceNode() override;

 protected:
  // On pool workers, several at once.
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  void HandleLoad(TZVFMSCommand* aCommand);
  void HandleChange(TZVFMSCommand* aCommand);

  TModelStore& fKeeper;  // outlives the node; written under fLock
  TCriticalSection fLock{"TSettingsServiceNode.fLock"};
  TServiceSettings fStore;       // guarded by fLock
  // Guarded by fLock: connections that asked "GSET". Connection ids are
  // never reused in a run, so an id whose connection ended stays harmlessly:
  // the router drops a push to it.
  std::set<uint32_t> fLoaders;
};

}  // namespace zvfmsd
