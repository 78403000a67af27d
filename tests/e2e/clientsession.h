// A connected, ready client against a fresh zvfmsd with several feature
// interfaces of it at once (FeatureSession holds one), for tests whose
// features meet in the service's model.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "standin.h"

namespace e2e {

class ReadyClient {
 public:
  // aOptions: zvfmsd's options for this start.
  testing::AssertionResult Open(const std::vector<std::string>& aOptions = {}) {
    if (auto started = StandIn::Instance().Start(aOptions); !started) return started;
    fClient = std::make_unique<ClientSession>(fHost);
    if (fClient->Result() != kGetClientOk) return testing::AssertionFailure() << "GetClientInterface failed";
    if ((*fClient)->Connect() != kConnectOk) return testing::AssertionFailure() << "Connect failed";
    if (!fHost.WaitFor("OnReady")) return testing::AssertionFailure() << "not ready";
    return testing::AssertionSuccess();
  }
  // The interface for aGuid (null when there is none); released with the session.
  template <class TIntf>
  TIntf* Get(const TGUID& aGuid) {
    IInterface* intf = nullptr;
    if (!(*fClient)->GetInterface(aGuid, &intf)) return nullptr;
    fInterfaces.push_back(intf);
    return static_cast<TIntf*>(intf);
  }
  ~ReadyClient() {
    for (IInterface* intf : fInterfaces) intf->Release();
    fClient.reset();
  }

 private:
  RecordingHost fHost;
  std::unique_ptr<ClientSession> fClient;
  std::vector<IInterface*> fInterfaces;
};

}  // namespace e2e
