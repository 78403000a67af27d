// The cycle manager node ("CMGR"): the host's IFontLibCycleManager. Its one
// operation sends "CINF" with the common block payload (no data) and gets one
// "IRDY" with an opaque block back. The machinery is the request node's
// (base/requestnode.h).
#pragma once

#include <cstdint>

#include "fontlib/nodes/base/requestnode.h"
#include "fontlibapi/cyclemanager.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

class TFontLibCycleManagerNode final : public TFontLibRequestNode<TFontLibCycleManagerNode, IFontLibCycleManager, TOnCycleManagerInfoReady>,
      public TCycleManagerProtocol {
  ZVF_OBJECT("TFontLibCycleManagerNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.CycleManagerNode")
 public:
  static constexpr TGUID kGuid = GUID_CYCLEMANAGER;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) { return CreateInstanceOf<TFontLibCycleManagerNode>(aRouter); }
  explicit TFontLibCycleManagerNode(TZVFMSCommandRouter* aRouter)
      : TFontLibRequestNode(u"cyclemanager", kNodeSignature, aRouter) {}

  uint32_t ZVF_STDCALL RequestCycleInfo(TOnCycleManagerInfoReady aCallback, void* aUserData) override;

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};
