// The service's view generator ("VGEN"): answers every view request with one
// "VRDY" carrying three blocks (docs/blocks.md): the view's fonts (or, for a
// view list, the names; for a view source, the source text), the view's
// name, and an empty third set.
//
// For the end-to-end tests, a named view request for "e2e:never" is never
// answered and one for "e2e:twice" is answered twice.
#pragma once

#include "servicenode.h"

namespace zvfmsd {

class TViewGeneratorServiceNode final : public TServiceFeatureNode {
  ZVF_OBJECT("TViewGeneratorServiceNode", EZVFMSRouterException)
 public:
  TViewGeneratorServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  void Answer(TZVFMSCommand* aRequest, uint32_t aId, const RawByteString& aSet1, const RawByteString& aSet2);
};

}  // namespace zvfmsd
