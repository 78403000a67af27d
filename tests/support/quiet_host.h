#pragma once
// A host interface for helper programs that only need the library to have
// one: every notification does nothing, reference counting is a no-op (the
// host outlives the client). Derive to watch one notification.
#include "fontlibapi/fontlibapi.h"

class TQuietHost : public IFontLibClient {
 public:
  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID&, void** aObject) override {
    if (aObject != nullptr) *aObject = nullptr;
    return kE_NOINTERFACE;
  }
  uint32_t ZVF_STDCALL AddRef() override { return 1; }
  uint32_t ZVF_STDCALL Release() override { return 1; }
  void ZVF_STDCALL Reserved() override {}
  void ZVF_STDCALL OnConnected() override {}
  void ZVF_STDCALL OnReady() override {}
  void ZVF_STDCALL OnDisconnected() override {}
  void ZVF_STDCALL OnServiceStarting() override {}
  void ZVF_STDCALL OnServiceStopping() override {}
  void ZVF_STDCALL OnFatalError(int32_t, const WideChar*, int32_t) override {}
};
