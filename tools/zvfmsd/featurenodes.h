// The service's feature nodes: one node per feature signature ("VGEN",
// "SETT", "OPER", ...), each the service's end of one feature of the
// library, registered on the service's router.
#pragma once

#include <vector>

#include "options.h"
#include "store/modelstore.h"
#include "utils/iobjectex.h"
#include "zvfmsapi/commands/router.h"

namespace zvfmsd {

// Creates every feature node on aRouter; the caller holds one reference to
// each and drops them before the router goes. The first call attaches the
// run's model to aStore (which outlives every node); raises EStoreError when
// the store cannot take the seed.
std::vector<TRef<TZVFMSCommandNode>> CreateFeatureNodes(TZVFMSCommandRouter* aRouter, const TZvfmsdOptions& aOptions,
                                                        TModelStore& aStore);

}  // namespace zvfmsd
