#include "featurenodes.h"

#include "catalogue.h"
#include "changenotifiernode.h"
#include "fontoperatornode.h"
#include "fontstatusnode.h"
#include "generatornodes.h"
#include "maintenancenodes.h"
#include "managernodes.h"
#include "model.h"
#include "settingsnode.h"
#include "unclocatornode.h"
#include "viewgeneratornode.h"

namespace zvfmsd {

std::vector<TRef<TZVFMSCommandNode>> CreateFeatureNodes(TZVFMSCommandRouter* aRouter, const TZvfmsdOptions& aOptions,
                                                        TModelStore& aStore) {
  // One font database for the whole run, shared by every feature node; it
  // outlives them (the nodes go before the process ends). The catalogue is
  // filled before the kept model is attached: filling drops the seed groups'
  // fonts, which kept groups must not lose.
  static TServiceModel sModel;
  static TMaintenanceModel sMaintenance(sModel);
  static const bool sAttached = [&] {
    FillCatalogue(sModel, aOptions);
    TRefusal refused = sModel.Attach(aStore);
    if (refused.empty()) refused = sMaintenance.Attach(aStore);
    if (!refused.empty()) throw EStoreError(refused);
    return true;
  }();
  (void)sAttached;
  std::vector<TRef<TZVFMSCommandNode>> nodes;
  // One line per signature; each node lives in its own file of tools/zvfmsd/.
  nodes.emplace_back(TZVFMSCommandNode::Create<TSettingsServiceNode>(aRouter, aStore));              // "SETT"
  nodes.emplace_back(TZVFMSCommandNode::Create<TViewGeneratorServiceNode>(aRouter, sModel));  // "VGEN"
  nodes.emplace_back(TZVFMSCommandNode::Create<TPreviewGeneratorServiceNode>(aRouter, sModel));  // "PGEN"
  nodes.emplace_back(TZVFMSCommandNode::Create<TSummaryGeneratorServiceNode>(aRouter, sModel));  // "SGEN"
  nodes.emplace_back(TZVFMSCommandNode::Create<TGroupManagerServiceNode>(aRouter, sModel));      // "GMGR"
  nodes.emplace_back(TZVFMSCommandNode::Create<TUserDataManagerServiceNode>(aRouter, sModel));   // "UDMG"
  nodes.emplace_back(TZVFMSCommandNode::Create<TLibraryManagerServiceNode>(aRouter, sModel));    // "LIBM"
  nodes.emplace_back(TZVFMSCommandNode::Create<TPluginManagerServiceNode>(aRouter, sModel, sMaintenance));  // "PMGR"
  nodes.emplace_back(TZVFMSCommandNode::Create<TCycleManagerServiceNode>(aRouter, sModel, sMaintenance));   // "CMGR"
  nodes.emplace_back(TZVFMSCommandNode::Create<TRegistryFixerServiceNode>(aRouter, sModel, sMaintenance));  // "REGF"
  nodes.emplace_back(TZVFMSCommandNode::Create<TIgnoredFontsServiceNode>(aRouter, sModel, sMaintenance));   // "IGNF"
  nodes.emplace_back(TZVFMSCommandNode::Create<TChangeNotifierServiceNode>(aRouter, sModel.Changes()));     // "CNOT"
  nodes.emplace_back(TZVFMSCommandNode::Create<TFontStatusServiceNode>(aRouter, aOptions.fSnapshotLog));  // "FSMN"
  nodes.emplace_back(TZVFMSCommandNode::Create<TFontOperatorServiceNode>(
      aRouter, aOptions.fSystemCatalogue ? &sModel : nullptr));  // "OPER": loaded fonts join the machine's catalogue
  nodes.emplace_back(TZVFMSCommandNode::Create<TUNCLocatorServiceNode>(aRouter));                     // "UNCL"
  return nodes;
}

}  // namespace zvfmsd
