// The summary generator node ("SGEN"): the host's IFontLibSummaryGenerator.
// One operation: send a 16-bit kind and an opaque block ("SREQ"), get the
// service's opaque result block back ("SRDY") in the request's callback. The
// machinery is the request node's (base/requestnode.h).
#pragma once

#include <cstdint>

#include "fontlib/nodes/base/requestnode.h"
#include "fontlibapi/summarygenerator.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

class TFontLibSummaryGeneratorNode final
    : public TFontLibRequestNode<TFontLibSummaryGeneratorNode, IFontLibSummaryGenerator, TSummaryGeneratorReadyCallback>,
      public TSummaryGeneratorProtocol {
  ZVF_OBJECT("TFontLibSummaryGeneratorNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.SummaryGenerator")
 public:
  static constexpr TGUID kGuid = GUID_SUMMARYGENERATOR;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) { return CreateInstanceOf<TFontLibSummaryGeneratorNode>(aRouter); }
  explicit TFontLibSummaryGeneratorNode(TZVFMSCommandRouter* aRouter)
      : TFontLibRequestNode(u"summarygenerator", kNodeSignature, aRouter) {}

  uint32_t ZVF_STDCALL RequestSummary(TSummaryGeneratorReadyCallback aCallback, uint16_t aKind, void* aUserData,
                                      const void* aData, int32_t aSize) override;

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};
