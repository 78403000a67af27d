/*
 * Keeps the set of connections that sent the register command and forwards each change from the
 * model's feed to every one of them. The constructor hooks the node to the feed as its listener,
 * and the destructor unhooks it. Subscriptions are added on register and dropped when the router
 * removes a socket.
 */
#include "changenotifiernode.h"

#include <mutex>
#include <vector>

#include "console.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/sockets/sockets.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

using TNotifier = TChangeNotifierProtocol;

TChangeNotifierServiceNode::TChangeNotifierServiceNode(TZVFMSCommandRouter* aRouter, TChangeFeed& aFeed)
    : TZVFMSCommandNode(u"changenotifier", TNotifier::kNodeSignature, true, aRouter), fFeed(aFeed) {
  // From here on, changes published on the feed reach this node.
  fFeed.SetListener(this);
}

// Returns once no change is being pushed through this node.
TChangeNotifierServiceNode::~TChangeNotifierServiceNode() { fFeed.SetListener(nullptr); }

void TChangeNotifierServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  // Any other code goes to UnknownCommand; the register command's payload is never looked at.
  if (aCommand->CommandSig() != TNotifier::kRegisterCode) return UnknownCommand(aCommand);
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    // A set, so a connection that registers twice is pushed each change once.
    fSubscribers.insert(aCommand->SourceCID());
  }
  Say("connection %u: subscribed to changes", aCommand->SourceCID());
}

void TChangeNotifierServiceNode::HandleSocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType) {
  if (aEventType != TZVFMSSocketEventType::setRemove) return;
  std::lock_guard<TCriticalSection> guard(fLock);
  fSubscribers.erase(aSocket->SocketID());
}

void TChangeNotifierServiceNode::ChangeMade(const TModelChange& aChange) {
  std::vector<uint32_t> subscribers;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    // Copied under the lock and sent without it, so a subscriber that leaves mid-push neither
    // invalidates the loop nor waits on a send.
    subscribers.assign(fSubscribers.begin(), fSubscribers.end());
  }
  for (uint32_t cid : subscribers) {
    // A fresh command per subscriber, each with its own copy of the payload, since each carries
    // its own destination.
    auto push = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::CreateCopyBuffer(
        aChange.fPayload.data(), static_cast<uint32_t>(aChange.fPayload.size())));
    push->SetDestCID(cid);
    push->SetDestNID(TNotifier::kNodeSignature);
    SendEx(aChange.fCode, push.get());
  }
  if (!subscribers.empty()) {
    Say("change \"%s\" pushed to %u subscriber(s)", SignatureText(aChange.fCode),
        static_cast<uint32_t>(subscribers.size()));
  }
}

}  // namespace zvfmsd
