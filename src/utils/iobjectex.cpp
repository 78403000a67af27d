/*
 * Answers interface queries: FindInterface picks the pointer, and QueryInterface stores it, adding
 * a reference only on success.
 */
#include "utils/iobjectex.h"

HRESULT_ZVF ZVF_STDCALL TIObjectEx::QueryInterface(const TGUID& aIID, void** aObject) {
  if (aObject == nullptr) return kE_NOINTERFACE;
  void* found = FindInterface(aIID);
  *aObject = found;
  // The out pointer has just been set to null here, so a failed query leaves no stale value
  // behind.
  if (found == nullptr) return kE_NOINTERFACE;
  _AddRef();
  return kS_OK;
}

void* TIObjectEx::FindInterface(const TGUID& aIID) noexcept {
  if (aIID == IID_IInterface) return static_cast<IInterface*>(this);
  return nullptr;
}
