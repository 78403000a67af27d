// The library manager node ("LIBM"): the host's IFontLibLibraryManager.
// Requests use the common block payload; the service answers each with
// "LIST" (the same code as the list request). ConvertToGroups is a message
// with no answer. The machinery is the request node's (base/requestnode.h).
#pragma once

#include <cstdint>

#include "fontlib/nodes/base/requestnode.h"
#include "fontlibapi/librarymanager.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

class TFontLibLibraryManagerNode final
    : public TFontLibRequestNode<TFontLibLibraryManagerNode, IFontLibLibraryManager, TOnLibraryManagerListReady>,
      public TLibraryManagerProtocol {
  ZVF_OBJECT("TFontLibLibraryManagerNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.LibraryManager")
 public:
  static constexpr TGUID kGuid = GUID_LIBRARYMANAGER;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) { return CreateInstanceOf<TFontLibLibraryManagerNode>(aRouter); }
  explicit TFontLibLibraryManagerNode(TZVFMSCommandRouter* aRouter)
      : TFontLibRequestNode(u"librarymanager", kNodeSignature, aRouter) {}

  uint32_t ZVF_STDCALL RequestList(TOnLibraryManagerListReady aCallback, void* aUserData) override;
  uint32_t ZVF_STDCALL AddEntry(TOnLibraryManagerListReady aCallback, void* aUserData, const void* aData,
                                int32_t aSize) override;
  uint32_t ZVF_STDCALL RemoveEntry(TOnLibraryManagerListReady aCallback, void* aUserData, int32_t aEntryId) override;
  uint32_t ZVF_STDCALL RefreshEntry(TOnLibraryManagerListReady aCallback, void* aUserData, int32_t aEntryId) override;
  uint32_t ZVF_STDCALL RefreshAll(TOnLibraryManagerListReady aCallback, void* aUserData) override;
  void ZVF_STDCALL ConvertToGroups(int32_t aEntryId) override;
  uint32_t ZVF_STDCALL ModifyEntry(TOnLibraryManagerListReady aCallback, void* aUserData, const void* aData,
                                   int32_t aSize) override;

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  uint32_t Refresh(TOnLibraryManagerListReady aCallback, void* aUserData, int32_t aEntryId);
};
