// The ignored-fonts node ("IGNF"): the host's IFontLibIgnoredFonts. Both
// operations send the common block payload and get one "LRDY" with an opaque
// block back. The machinery is the request node's (base/requestnode.h).
#pragma once

#include <cstdint>

#include "fontlib/nodes/base/requestnode.h"
#include "fontlibapi/ignoredfonts.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

class TFontLibIgnoredFonts final : public TFontLibRequestNode<TFontLibIgnoredFonts, IFontLibIgnoredFonts, TIgnoredFontsReadyCallback>,
      public TIgnoredFontsProtocol {
  ZVF_OBJECT("TFontLibIgnoredFonts", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.IgnoredFonts")
 public:
  static constexpr TGUID kGuid = GUID_IGNOREDFONTS;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) { return CreateInstanceOf<TFontLibIgnoredFonts>(aRouter); }
  explicit TFontLibIgnoredFonts(TZVFMSCommandRouter* aRouter)
      : TFontLibRequestNode(u"ignoredfonts", kNodeSignature, aRouter) {}

  uint32_t ZVF_STDCALL RequestList(TIgnoredFontsReadyCallback aCallback, void* aUserData) override;
  uint32_t ZVF_STDCALL UnIgnoreItems(TIgnoredFontsReadyCallback aCallback, void* aUserData, const void* aData,
                                     int32_t aSize) override;

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
};
