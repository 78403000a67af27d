// The service's settings node ("SETT"): one settings store per service run,
// seeded with a few sections. "GSET" is answered with the full form; an
// "SSET" delta is checked whole, applied, and the new full form is pushed as
// "GSET" to every other connection that has loaded the settings, which
// replaces their local copies. Commands of one connection are taken in the
// order they were sent, so a "GSET" after an "SSET" sees the change.
#pragma once

#include <cstdint>
#include <set>

#include "threading/synchronisation.h"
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
  explicit TSettingsServiceNode(TZVFMSCommandRouter* aRouter);
  ~TSettingsServiceNode() override;

 protected:
  // On pool workers, several at once.
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  void HandleLoad(TZVFMSCommand* aCommand);
  void HandleChange(TZVFMSCommand* aCommand);

  TCriticalSection fLock{"TSettingsServiceNode.fLock"};
  TServiceSettings fStore;       // guarded by fLock
  // Guarded by fLock: connections that asked "GSET". Connection ids are
  // never reused in a run, so an id whose connection ended stays harmlessly:
  // the router drops a push to it.
  std::set<uint32_t> fLoaders;
};

}  // namespace zvfmsd
