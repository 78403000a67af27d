// The group manager node ("GMGR"): the host's IFontLibGroupManager. Every
// operation sends one command with the common block payload (id, n, n bytes,
// one zero byte) and gets one "LRDY" with an opaque block back. The
// machinery is the request node's (base/requestnode.h).
#pragma once

#include <cstdint>

#include "fontlib/nodes/base/requestnode.h"
#include "fontlibapi/groupmanager.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

// The request node base is parameterized by this class, the host interface and the callback type.
// TGroupManagerProtocol supplies kNodeSignature and the command codes used in groupmanager.cpp.
class TFontLibGroupManagerNode final : public TFontLibRequestNode<TFontLibGroupManagerNode, IFontLibGroupManager, TGroupListReadyCallback>,
      public TGroupManagerProtocol {
  ZVF_OBJECT("TFontLibGroupManagerNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.GroupManager")
 public:
  static constexpr TGUID kGuid = GUID_GROUPMANAGER;

  // The factory the node registration uses; it builds a node on aRouter.
  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) { return CreateInstanceOf<TFontLibGroupManagerNode>(aRouter); }
  // The node is named "groupmanager" and registered under the protocol's kNodeSignature.
  explicit TFontLibGroupManagerNode(TZVFMSCommandRouter* aRouter)
      : TFontLibRequestNode(u"groupmanager", kNodeSignature, aRouter) {}

  // aData and aSize are opaque to the node and are forwarded as the block's bytes.
  uint32_t ZVF_STDCALL AddGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData,
                                int32_t aSize) override;
  // Takes the id as a number; the node packs it into four bytes itself.
  uint32_t ZVF_STDCALL DelGroup(TGroupListReadyCallback aCallback, void* aUserData, uint32_t aGroupId) override;
  uint32_t ZVF_STDCALL ModGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData,
                                int32_t aSize) override;
  // The two ids and aOption are packed into one nine-byte payload.
  uint32_t ZVF_STDCALL MoveGroup(TGroupListReadyCallback aCallback, void* aUserData, int32_t aSourceId,
                                 int32_t aDestId, uint8_t aOption) override;
  uint32_t ZVF_STDCALL AddToGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData,
                                  int32_t aSize) override;
  uint32_t ZVF_STDCALL MovToGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData,
                                  int32_t aSize) override;
  uint32_t ZVF_STDCALL DelFromGroup(TGroupListReadyCallback aCallback, void* aUserData, const void* aData,
                                    int32_t aSize) override;
  // The result is the value IssueBlockRequest returns.
  uint32_t ZVF_STDCALL RequestList(TGroupListReadyCallback aCallback, void* aUserData) override;

 protected:
  // Only kReadyCode is handled; any other code goes to UnknownCommand.
  void HandleCommand(TZVFMSCommand* aCommand) override;
};
