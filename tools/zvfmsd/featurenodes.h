// The service's feature nodes: one node per feature signature ("VGEN",
// "SETT", "OPER", ...), each the service's end of one feature of the
// library, registered on the service's router.
#pragma once

#include <vector>

#include "options.h"
#include "utils/iobjectex.h"
#include "zvfmsapi/commands/router.h"

namespace zvfmsd {

// Creates every feature node on aRouter; the caller holds one reference to
// each and drops them before the router goes.
std::vector<TRef<TZVFMSCommandNode>> CreateFeatureNodes(TZVFMSCommandRouter* aRouter, const TZvfmsdOptions& aOptions);

}  // namespace zvfmsd
