// A connected, ready client against a fresh zvfmsd, and one feature
// interface of it, for the feature tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "standin.h"

namespace e2e {

// A connected, ready client and one feature interface of it.
template <class TIntf>
class FeatureSession {
 public:
  // Starts zvfmsd with aOptions, connects and gets the interface.
  testing::AssertionResult Open(const TGUID& aGuid, const std::vector<std::string>& aOptions = {}) {
    if (auto started = StandIn::Instance().Start(aOptions); !started) return started;
    fClient = std::make_unique<ClientSession>(fHost);
    if (fClient->Result() != kGetClientOk) return testing::AssertionFailure() << "GetClientInterface failed";
    if ((*fClient)->Connect() != kConnectOk) return testing::AssertionFailure() << "Connect failed";
    if (!fHost.WaitFor("OnReady")) {
      testing::AssertionResult failure = testing::AssertionFailure() << "not ready; the host heard:";
      for (const std::string& event : fHost.Events()) failure << " " << event;
      return failure;
    }
    IInterface* intf = nullptr;
    if (!(*fClient)->GetInterface(aGuid, &intf)) return testing::AssertionFailure() << "no interface";
    fIntf = static_cast<TIntf*>(intf);
    return testing::AssertionSuccess();
  }
  // Another feature interface of the same client, or null; the caller
  // releases it before Close.
  template <class TOther>
  TOther* Other(const TGUID& aGuid) {
    IInterface* intf = nullptr;
    return fClient != nullptr && (*fClient)->GetInterface(aGuid, &intf) ? static_cast<TOther*>(intf) : nullptr;
  }
  void ReleaseInterface() {
    if (fIntf != nullptr) std::exchange(fIntf, nullptr)->Release();
  }
  // Disconnects and destroys the client: the registry lets its nodes go.
  void Close() {
    ReleaseInterface();
    fClient.reset();
  }
  ~FeatureSession() { Close(); }
  TIntf* operator->() const { return fIntf; }

 private:
  RecordingHost fHost;
  std::unique_ptr<ClientSession> fClient;
  TIntf* fIntf = nullptr;
};

}  // namespace e2e
