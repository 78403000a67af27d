// A font operation session (IFontLibFontOperatorRequest): collects the items
// of one operation at a time and hands them to its node on EndOperation.
// Reference counted; the host releases it. It holds a reference on its node,
// so a session the host keeps past the node's interface stays usable.
// One host thread at a time (not locked).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fontlib/nodes/fontoperator/fontoperator.h"
#include "utils/iobjectex.h"

class TFontOperatorSession final : public TIObjectEx, public IFontLibFontOperatorRequest {
  ZVF_OBJECT("TFontOperatorSession", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.FontOperator.Request")
 public:
  explicit TFontOperatorSession(TFontLibFontOperatorNode* aNode);
  ~TFontOperatorSession() override;

  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID& aIID, void** aObject) override {
    return TIObjectEx::QueryInterface(aIID, aObject);
  }
  uint32_t ZVF_STDCALL AddRef() override { return TIObjectEx::AddRef(); }
  uint32_t ZVF_STDCALL Release() override { return TIObjectEx::Release(); }

  void ZVF_STDCALL BeginOperation(TFontOperation aOperation) override;
  int32_t ZVF_STDCALL EndOperation(TFontOperatorReadyCallback aCallback, void* aUserData) override;
  void ZVF_STDCALL AbortOperation() override;
  void ZVF_STDCALL AddFontId(uint32_t aFontId) override;
  void ZVF_STDCALL AddFontName(const WideChar* aName) override;
  void ZVF_STDCALL AddGroupId(uint32_t aGroupId) override;
  void ZVF_STDCALL AddRegistryIssueId(uint32_t aIssueId) override;
  void ZVF_STDCALL AddResourceId(uint32_t aResourceId) override;
  void ZVF_STDCALL AddCollectionId(uint32_t aCollectionId) override;
  void ZVF_STDCALL AddGroupFontId(uint32_t aId) override;

  int32_t SessionId() const noexcept { return fSessionID; }
  TFontOperatorPacketDataType ItemType() const noexcept { return fItemType; }

 protected:
  void BeforeDestruction() noexcept override;

 private:
  uint32_t Tag() const noexcept { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }
  void AddId(uint32_t aId, TFontOperatorPacketDataType aType, const char* aLogLine);
  void Clear() noexcept;

  const int32_t fSessionID;
  TFontOperation fOperation = foInstall;
  TRef<TFontLibFontOperatorNode> fOperatorNode;
  TCardinalList fItemIds;
  std::vector<std::u16string> fItemNames;
  TFontOperatorPacketDataType fItemType = dtFontIds;
};
