// The view generator node ("VGEN"): the host's IFontLibViewGenerator. Each
// operation asks the service for a view (the active fonts, a group's fonts, a
// named or compiled view, the view list of a section, ...) and returns the
// request id; the service answers every request with one "VRDY" carrying the
// id and three opaque result blocks, passed to the request's callback.
//
// The request/answer machinery and its threads are the request node's
// (base/requestnode.h).
#pragma once

#include <cstdint>
#include <string>

#include "fontlib/nodes/base/requestnode.h"
#include "fontlibapi/viewgenerator.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

// What a view request remembers beyond its callback: the name it carried
// (for a compile request, only recorded).
struct TViewRequestDetail {
  std::u16string fName;
};

class TFontLibViewGeneratorNode final
    : public TFontLibRequestNode<TFontLibViewGeneratorNode, IFontLibViewGenerator, TViewGeneratorReadyCallback, TViewRequestDetail>,
      public TViewGeneratorProtocol {
  ZVF_OBJECT("TFontLibViewGeneratorNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.ViewGenerator")
 public:
  static constexpr TGUID kGuid = GUID_VIEWGENERATOR;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) { return CreateInstanceOf<TFontLibViewGeneratorNode>(aRouter); }
  explicit TFontLibViewGeneratorNode(TZVFMSCommandRouter* aRouter);

  // IFontLibViewGenerator; host threads, any number at once.
  uint32_t ZVF_STDCALL CompileView(TViewGeneratorReadyCallback aCallback, void* aUserData, const WideChar* aName,
                                   const WideChar* aSource) override;
  uint32_t ZVF_STDCALL DeleteView(TViewGeneratorReadyCallback aCallback, void* aUserData, const WideChar* aName) override;
  uint32_t ZVF_STDCALL RequestActiveView(TViewGeneratorReadyCallback aCallback, void* aUserData) override;
  uint32_t ZVF_STDCALL RequestGroupView(TViewGeneratorReadyCallback aCallback, void* aUserData, int32_t aGroupId,
                                        bool aRecursive) override;
  uint32_t ZVF_STDCALL RequestNamedView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                        const WideChar* aName) override;
  uint32_t ZVF_STDCALL RequestViewList(TViewGeneratorReadyCallback aCallback, void* aUserData, uint8_t aSection) override;
  uint32_t ZVF_STDCALL RequestViewSource(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                         const WideChar* aName) override;
  uint32_t ZVF_STDCALL RequestResErrorView(TViewGeneratorReadyCallback aCallback, void* aUserData) override;
  uint32_t ZVF_STDCALL RenameView(TViewGeneratorReadyCallback aCallback, void* aUserData, const WideChar* aOldName,
                                  const WideChar* aNewName) override;

 protected:
  // Router workers.
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  // The named payload: id, the name (cut), a zero unit; aExtra writes the
  // fixed fields at 263 and after.
  template <class Extra>
  uint32_t RequestNamed(uint32_t aCode, TViewGeneratorReadyCallback aCallback, void* aUserData, std::u16string aName,
                        Extra&& aExtra);
  void HandleViewReady(TZVFMSCommand* aCommand);
};
