// The stand-in service's plug-ins, maintenance cycles, registry problems and
// ignored fonts, beside the font model (model.h). Taking an ignored font back
// puts it into the font model's catalogue. As in the font model, a change is
// committed to the store before it is made in memory; the registry problems
// are fixed text and not kept. Every change is published on the font model's
// change feed once fLock is released.
#pragma once

#include <cstdint>
#include <vector>

#include "model.h"
#include "threading/synchronisation.h"
#include "zvfmsapi/nodes/maintenanceblocks.h"

namespace zvfmsd {

class TMaintenanceModel {
 public:
  explicit TMaintenanceModel(TServiceModel& aFonts);

  // As TServiceModel::Attach: takes the kept plug-ins, ignored fonts and scan
  // count, or stores the seed.
  TRefusal Attach(TModelStore& aStore);

  std::vector<maintenanceblocks::TPluginInfo> Plugins();
  enum class TPluginAction { paInstall, paUninstall, paUpdate };
  // Refused (nothing changes) for an unknown plug-in.
  TRefusal ChangePlugin(int32_t aPluginId, TPluginAction aAction);

  maintenanceblocks::TCycleInfo CycleInfo();

  std::vector<maintenanceblocks::TRegistryIssue> RegistryIssues();
  // A new scan of the registry: the problems found stay until fixed (the
  // stand-in fixes nothing), and the scan is counted. The reason the count
  // could not be kept, or an empty text.
  TRefusal Rescan();

  std::vector<maintenanceblocks::TIgnoredFont> IgnoredFonts();
  // Takes the ignored fonts with aIds back into the catalogue; unknown ids
  // are skipped. Returns how many were taken back.
  uint32_t UnIgnore(const std::vector<uint32_t>& aIds);

 private:
  struct TPlugin {
    maintenanceblocks::TPluginInfo fInfo;
    uint32_t fMajor = 1;
    uint32_t fMinor = 0;
  };

  TServiceModel& fFonts;
  TCriticalSection fLock{"TMaintenanceModel.fLock"};
  // Everything below is guarded by fLock.
  std::vector<TPlugin> fPlugins;
  std::vector<maintenanceblocks::TRegistryIssue> fIssues;
  uint32_t fScans = 0;
  std::vector<maintenanceblocks::TIgnoredFont> fIgnored;
  TModelStore* fStore;  // set by the constructor and Attach (before any node runs); its writes under fLock
};

}  // namespace zvfmsd
