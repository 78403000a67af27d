#include "featurenodes.h"

namespace zvfmsd {

std::vector<TRef<TZVFMSCommandNode>> CreateFeatureNodes(TZVFMSCommandRouter* /*aRouter*/) {
  std::vector<TRef<TZVFMSCommandNode>> nodes;
  // Each feature adds its node here, one line per signature, for example
  //   nodes.emplace_back(new TViewGeneratorServiceNode(aRouter));   // "VGEN"
  // The node registers itself with the router in its constructor, marks
  // itself reference counted and lives in its own file of tools/zvfmsd/.
  // No feature is served yet: the service so far answers the handshake and
  // sends the status.
  return nodes;
}

}  // namespace zvfmsd
