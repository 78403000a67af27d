// The preview generator node ("PGEN"): the host's IFontLibPreviewGenerator.
// One operation: send an opaque request block ("PREQ"), get the service's
// opaque result block back ("PRDY") in the request's callback. The
// machinery is the request node's (base/requestnode.h).
#pragma once

#include <cstdint>

#include "fontlib/nodes/base/requestnode.h"
#include "fontlibapi/previewgenerator.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

class TFontLibPreviewGeneratorNode final
    : public TFontLibRequestNode<TFontLibPreviewGeneratorNode, IFontLibPreviewGenerator, TPreviewGeneratorReadyCallback>,
      public TPreviewGeneratorProtocol {
  ZVF_OBJECT("TFontLibPreviewGeneratorNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.PreviewGenerator")
 public:
  static constexpr TGUID kGuid = GUID_PREVIEWGENERATOR;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) { return CreateInstanceOf<TFontLibPreviewGeneratorNode>(aRouter); }
  explicit TFontLibPreviewGeneratorNode(TZVFMSCommandRouter* aRouter)
      : TFontLibRequestNode(u"previewgenerator", kNodeSignature, aRouter) {}

  uint32_t ZVF_STDCALL RequestPreview(TPreviewGeneratorReadyCallback aCallback, void* aUserData, const void* aData,
                                      int32_t aSize) override;

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};
