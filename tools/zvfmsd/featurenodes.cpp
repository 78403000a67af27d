#include "featurenodes.h"

#include "settingsnode.h"

namespace zvfmsd {

std::vector<TRef<TZVFMSCommandNode>> CreateFeatureNodes(TZVFMSCommandRouter* aRouter) {
  std::vector<TRef<TZVFMSCommandNode>> nodes;
  // Each feature adds its node here, one line per signature, for example
  //   nodes.emplace_back(new TViewGeneratorServiceNode(aRouter));   // "VGEN"
  // The node registers itself with the router in its constructor, marks
  // itself reference counted and lives in its own file of tools/zvfmsd/.
  // No feature is served yet: the service so far answers the handshake and
  // sends the status.
  nodes.emplace_back(TZVFMSCommandNode::Create<TSettingsServiceNode>(aRouter));  // "SETT"
  return nodes;
}

}  // namespace zvfmsd
