#include "featurenodes.h"

#include "model.h"
#include "settingsnode.h"
#include "viewgeneratornode.h"

namespace zvfmsd {

std::vector<TRef<TZVFMSCommandNode>> CreateFeatureNodes(TZVFMSCommandRouter* aRouter) {
  // One font database for the whole run, shared by every feature node; it
  // outlives them (the nodes go before the process ends).
  static TServiceModel sModel;
  std::vector<TRef<TZVFMSCommandNode>> nodes;
  // One line per signature; each node lives in its own file of tools/zvfmsd/.
  nodes.emplace_back(TZVFMSCommandNode::Create<TSettingsServiceNode>(aRouter));              // "SETT"
  nodes.emplace_back(TZVFMSCommandNode::Create<TViewGeneratorServiceNode>(aRouter, sModel));  // "VGEN"
  return nodes;
}

}  // namespace zvfmsd
