// The service's plug-in manager ("PMGR"), cycle manager ("CMGR"), registry
// fixer ("REGF") and ignored fonts ("IGNF") on the maintenance model. Each
// request is answered once with the node's answer code and the state after
// it: the plug-in list ("LIST"), the cycle information ("IRDY"), the registry
// problems ("LRDY"), the ignored fonts ("LRDY"). Layouts: docs/blocks.md.
#pragma once

#include "maintenancemodel.h"
#include "servicenode.h"

namespace zvfmsd {

class TMaintenanceServiceNode : public TServiceFeatureNode {
  ZVF_OBJECT("TMaintenanceServiceNode", EZVFMSRouterException)
 protected:
  TMaintenanceServiceNode(std::u16string aName, uint32_t aNodeID, TZVFMSCommandRouter* aRouter, TServiceModel& aModel,
                          TMaintenanceModel& aMaintenance)
      : TServiceFeatureNode(std::move(aName), aNodeID, aRouter, aModel), fMaintenance(aMaintenance) {}

  TMaintenanceModel& fMaintenance;
};

class TPluginManagerServiceNode final : public TMaintenanceServiceNode {
  ZVF_OBJECT("TPluginManagerServiceNode", EZVFMSRouterException)
 public:
  TPluginManagerServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel, TMaintenanceModel& aMaintenance);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};

class TCycleManagerServiceNode final : public TMaintenanceServiceNode {
  ZVF_OBJECT("TCycleManagerServiceNode", EZVFMSRouterException)
 public:
  TCycleManagerServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel, TMaintenanceModel& aMaintenance);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};

class TRegistryFixerServiceNode final : public TMaintenanceServiceNode {
  ZVF_OBJECT("TRegistryFixerServiceNode", EZVFMSRouterException)
 public:
  TRegistryFixerServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel, TMaintenanceModel& aMaintenance);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};

class TIgnoredFontsServiceNode final : public TMaintenanceServiceNode {
  ZVF_OBJECT("TIgnoredFontsServiceNode", EZVFMSRouterException)
 public:
  TIgnoredFontsServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel, TMaintenanceModel& aMaintenance);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};

}  // namespace zvfmsd
