// The registry fixer node ("REGF"): the host's IFontLibRegistryFixer. Both
// operations send the common block payload (no data) and get one "LRDY" with
// an opaque block back. The machinery is the request node's
// (base/requestnode.h).
#pragma once

#include <cstdint>

#include "fontlib/nodes/base/requestnode.h"
#include "fontlibapi/registryfixer.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

class TFontLibRegistryFixer final : public TFontLibRequestNode<TFontLibRegistryFixer, IFontLibRegistryFixer, TRegIssueListReadyCallback>,
      public TRegistryFixerProtocol {
  ZVF_OBJECT("TFontLibRegistryFixer", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.RegistryFixer")
 public:
  static constexpr TGUID kGuid = GUID_REGISTRYFIXER;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) { return CreateInstanceOf<TFontLibRegistryFixer>(aRouter); }
  explicit TFontLibRegistryFixer(TZVFMSCommandRouter* aRouter)
      : TFontLibRequestNode(u"registryfixer", kNodeSignature, aRouter) {}

  uint32_t ZVF_STDCALL RequestList(TRegIssueListReadyCallback aCallback, void* aUserData) override;
  uint32_t ZVF_STDCALL RescanForIssues(TRegIssueListReadyCallback aCallback, void* aUserData) override;

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};
