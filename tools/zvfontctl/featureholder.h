// The commands' hold on one feature interface of the client.
#pragma once

#include <cstdio>

#include "fontlibapi/fontlibapi.h"

namespace zvfontctl {

// The feature interface for aGuid, released when the holder goes.
template <class TIntf>
class Feature {
 public:
  Feature(IZVFMSClient* aClient, const TGUID& aGuid) {
    IInterface* intf = nullptr;
    if (aClient->GetInterface(aGuid, &intf) && intf != nullptr) fIntf = static_cast<TIntf*>(intf);
    if (fIntf == nullptr) std::fprintf(stderr, "zvfontctl: the library offers no such interface\n");
  }
  ~Feature() {
    if (fIntf != nullptr) fIntf->Release();
  }
  Feature(const Feature&) = delete;
  Feature& operator=(const Feature&) = delete;
  explicit operator bool() const { return fIntf != nullptr; }
  TIntf* operator->() const { return fIntf; }

 private:
  TIntf* fIntf = nullptr;
};

}  // namespace zvfontctl
