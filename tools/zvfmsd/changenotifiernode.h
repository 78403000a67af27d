// The service's change notifier ("CNOT"): a connection subscribes with
// "REGN" (any payload), and from then on every change the model makes
// (changefeed.h) is pushed to it as one command of the notifier's eight codes.
// Every subscriber hears every change, its own included: a host's view must
// follow what it changed as well as what others did. A connection that ends
// is no longer a subscriber.
//
// Threads: HandleCommand and HandleSocketEvent on the router's threads;
// ChangeMade on whichever pool worker made the change. fSubscribers is
// guarded by fLock, which is never held while a command is sent.
#pragma once

#include <cstdint>
#include <set>

#include "changefeed.h"
#include "threading/synchronisation.h"
#include "zvfmsapi/commands/router.h"

namespace zvfmsd {

class TChangeNotifierServiceNode final : public TZVFMSCommandNode, private IChangeListener {
  ZVF_OBJECT("TChangeNotifierServiceNode", EZVFMSRouterException)
 public:
  TChangeNotifierServiceNode(TZVFMSCommandRouter* aRouter, TChangeFeed& aFeed);
  ~TChangeNotifierServiceNode() override;

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
  void HandleSocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType) override;

 private:
  void ChangeMade(const TModelChange& aChange) override;

  TChangeFeed& fFeed;
  TCriticalSection fLock{"TChangeNotifierServiceNode.fLock"};
  std::set<uint32_t> fSubscribers;  // connection ids; guarded by fLock
};

}  // namespace zvfmsd
