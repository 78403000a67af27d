// The service's preview ("PGEN") and summary ("SGEN") generators: a preview
// request block names a font, a text and a pixel size and is answered with a
// description and the size of the rendering; a summary request block lists
// font ids (none: every font) and is answered with counts (docs/blocks.md).
// A request block that does not decode is answered with an empty block.
#pragma once

#include "servicenode.h"

namespace zvfmsd {

class TPreviewGeneratorServiceNode final : public TServiceFeatureNode {
  ZVF_OBJECT("TPreviewGeneratorServiceNode", EZVFMSRouterException)
 public:
  TPreviewGeneratorServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};

class TSummaryGeneratorServiceNode final : public TServiceFeatureNode {
  ZVF_OBJECT("TSummaryGeneratorServiceNode", EZVFMSRouterException)
 public:
  TSummaryGeneratorServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};

}  // namespace zvfmsd
