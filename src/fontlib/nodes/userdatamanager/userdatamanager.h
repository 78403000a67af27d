// The user data manager node ("UDMG"): the host's IFontLibUserDataManager.
// Messages (notes, ratings, tags, export and import) send one command whose
// payload is the host's block and expect nothing back; tag list requests
// follow the request node's pattern with the common block payload and the
// answer "LRDY" (base/requestnode.h).
#pragma once

#include <cstdint>

#include "fontlib/nodes/base/requestnode.h"
#include "fontlibapi/userdatamanager.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

class TFontLibUserdataManagerNode final
    : public TFontLibRequestNode<TFontLibUserdataManagerNode, IFontLibUserDataManager, TTagListReadyCallback>,
      public TUserdataManagerProtocol {
  ZVF_OBJECT("TFontLibUserdataManagerNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.UserdataManagerNode")
 public:
  static constexpr TGUID kGuid = GUID_USERDATAMANAGER;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) { return CreateInstanceOf<TFontLibUserdataManagerNode>(aRouter); }
  explicit TFontLibUserdataManagerNode(TZVFMSCommandRouter* aRouter)
      : TFontLibRequestNode(u"userdatamanager", kNodeSignature, aRouter) {}

  void ZVF_STDCALL SendNotes(const uint8_t* aData, uint32_t aSize) override;
  void ZVF_STDCALL SendRating(int32_t aFontId, int32_t aRating) override;
  void ZVF_STDCALL SendRatings(const uint8_t* aData, uint32_t aSize) override;
  void ZVF_STDCALL SendRandomRatings() override;
  void ZVF_STDCALL SendTags(const uint8_t* aData, uint32_t aSize) override;
  void ZVF_STDCALL SendAddTags(const uint8_t* aData, uint32_t aSize) override;
  void ZVF_STDCALL SendRemoveTags(const uint8_t* aData, uint32_t aSize) override;
  uint32_t ZVF_STDCALL RequestTagList(TTagListReadyCallback aCallback, void* aUserData) override;
  uint32_t ZVF_STDCALL RequestFontTagList(TTagListReadyCallback aCallback, void* aUserData) override;
  uint32_t ZVF_STDCALL TagRequestD(TTagListReadyCallback aCallback, void* aUserData, const void* aData,
                                   int32_t aSize) override;
  uint32_t ZVF_STDCALL TagRequestR(TTagListReadyCallback aCallback, void* aUserData, const void* aData,
                                   int32_t aSize) override;
  uint32_t ZVF_STDCALL ListRequestCLUN(TTagListReadyCallback aCallback, void* aUserData) override;
  uint32_t ZVF_STDCALL TagRequestN(TTagListReadyCallback aCallback, void* aUserData, const void* aData,
                                   int32_t aSize) override;
  uint32_t ZVF_STDCALL TagRequestM(TTagListReadyCallback aCallback, void* aUserData, const void* aData,
                                   int32_t aSize) override;
  void ZVF_STDCALL SendSetTagsById(const uint8_t* aData, uint32_t aSize) override;
  void ZVF_STDCALL SendAddTagsById(const uint8_t* aData, uint32_t aSize) override;
  void ZVF_STDCALL SendDelTagsById(const uint8_t* aData, uint32_t aSize) override;
  void ZVF_STDCALL SendExportRequest(const uint8_t* aData, uint32_t aSize) override;
  void ZVF_STDCALL SendImportRequest(const uint8_t* aData, uint32_t aSize) override;

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  // A message whose payload is the host's block; aLine has one %d for the size.
  void Message(const char* aWhere, const char* aLine, uint32_t aCode, const uint8_t* aData, uint32_t aSize);
};
