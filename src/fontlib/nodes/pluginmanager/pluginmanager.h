// The plug-in manager node ("PMGR"): the host's IFontLibPluginManager. Every
// operation sends one command with the common block payload (id, n, n bytes,
// one zero byte) and gets one "LIST" with an opaque block back (the same code
// as the list request). The machinery is the request node's
// (base/requestnode.h).
#pragma once

#include <cstdint>

#include "fontlib/nodes/base/requestnode.h"
#include "fontlibapi/pluginmanager.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

class TFontLibPluginManagerNode final
    : public TFontLibRequestNode<TFontLibPluginManagerNode, IFontLibPluginManager, TOnPluginManagerListReady>,
      public TPluginManagerProtocol {
  ZVF_OBJECT("TFontLibPluginManagerNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.PluginManager")
 public:
  static constexpr TGUID kGuid = GUID_PLUGINMANAGER;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) { return CreateInstanceOf<TFontLibPluginManagerNode>(aRouter); }
  explicit TFontLibPluginManagerNode(TZVFMSCommandRouter* aRouter)
      : TFontLibRequestNode(u"pluginmanager", kNodeSignature, aRouter) {}

  uint32_t ZVF_STDCALL RequestList(TOnPluginManagerListReady aCallback, void* aUserData) override;
  uint32_t ZVF_STDCALL InstallPlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback, void* aUserData) override;
  uint32_t ZVF_STDCALL UninstallPlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback,
                                       void* aUserData) override;
  uint32_t ZVF_STDCALL UpdatePlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback, void* aUserData) override;

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  // A request whose data is the plug-in id.
  uint32_t PluginRequest(uint32_t aCode, int32_t aPluginId, TOnPluginManagerListReady aCallback, void* aUserData);
};
