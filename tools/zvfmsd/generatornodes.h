// The service's preview ("PGEN") and summary ("SGEN") generators: a preview
// request block names a font, a text and a pixel size and is answered with a
// description and the size of the rendering; a summary request block lists
// font ids (none: every font) and is answered with counts (docs/blocks.md).
// A request block that does not decode is answered with an empty block.
// Fonts with a file (catalogue.h) are rendered and described from the file
// (fontfiles/fontfile.h): a preview carries a PNG picture, a summary of kind
// kSummaryFontFile what the file says; a file that cannot be read is
// answered with the reason, never more.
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
