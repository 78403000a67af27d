// The cycle manager node ("CMGR"): the host's IFontLibCycleManager. Its one
// operation sends "CINF" with the common block payload (no data) and gets one
// "IRDY" with an opaque block back. The machinery is the request node's
// (base/requestnode.h).
#pragma once

#include <cstdint>

#include "fontlib/nodes/base/requestnode.h"
#include "fontlibapi/cyclemanager.h"
#include "zvfmsapi/packets.h"

class TFontLibCycleManagerNode final : public TFontLibRequestNode<TFontLibCycleManagerNode, IFontLibCycleManager, TOnCycleManagerInfoReady> {
  ZVF_OBJECT("TFontLibCycleManagerNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.CycleManagerNode")
 public:
  static constexpr TGUID kGuid = GUID_CYCLEMANAGER;
  static constexpr uint32_t kNodeSignature = MakeSignature("CMGR");
  static constexpr uint32_t kInfoCode = MakeSignature("CINF");
  static constexpr uint32_t kReadyCode = MakeSignature("IRDY");

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) { return CreateInstanceOf<TFontLibCycleManagerNode>(aRouter); }
  explicit TFontLibCycleManagerNode(TZVFMSCommandRouter* aRouter)
      : TFontLibRequestNode(u"cyclemanager", kNodeSignature, aRouter) {}

  uint32_t ZVF_STDCALL RequestCycleInfo(TOnCycleManagerInfoReady aCallback, void* aUserData) override;

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};
