// A scripted service end for tests that check what a client node puts on the
// wire: a server-role router with one recording node per signature, and a
// client-role router connected to it over the build's real pipe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "namedpipes/namedpipeserver.h"
#include "utils/readerwriter.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/router.h"

namespace testsupport {

// How long a test waits for something the other end should do at once; only
// a hang ever reaches it.
constexpr std::chrono::seconds kWireHang{30};

struct TReceivedCommand {
  uint32_t code;
  uint32_t connection;  // the service-side connection it came on
  RawByteString payload;
  uint32_t packetId;    // the sending node's packet id
};

// The service's end of one signature: records each command that arrives and,
// if given one, lets an answer function reply to it (on a router worker).
class ScriptedServiceNode final : public TZVFMSCommandNode {
 public:
  using TAnswer = std::function<void(ScriptedServiceNode& aService, TZVFMSCommand* aCommand)>;

  // aOrdered: take each connection's commands one at a time, in the order
  // they arrived.
  ScriptedServiceNode(TZVFMSCommandRouter* aRouter, uint32_t aSignature, bool aOrdered, TAnswer aAnswer = {});

  // Waits (bounded) until aDone holds for what arrived so far; returns it.
  template <class Pred>
  std::vector<TReceivedCommand> WaitUntil(Pred aDone) {
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait_for(lock, kWireHang, [&] { return aDone(fReceived); });
    return fReceived;
  }
  std::vector<TReceivedCommand> WaitFor(size_t aCount) {
    return WaitUntil([aCount](const std::vector<TReceivedCommand>& aAll) { return aAll.size() >= aCount; });
  }
  // Sends aPayload as aCode to the client node of this signature on aConnection.
  void Push(uint32_t aConnection, uint32_t aCode, const RawByteString& aPayload);
  // Answers aRequest with aPayload as aCode.
  void Answer(uint32_t aCode, TZVFMSCommand* aRequest, const RawByteString& aPayload);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  const TAnswer fAnswer;  // set once; called on router workers
  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<TReceivedCommand> fReceived;  // guarded by fLock
};

// The identity a test end shows in the handshake.
TZVFMSIdentInfo TestIdent(const char16_t (&aId)[5]);

// Both routers and the pipe between them. Add the service nodes, make any
// client node that must exist before the connection, then Connect.
class ScriptedServiceLink {
 public:
  explicit ScriptedServiceLink(const char* aPipePrefix);
  // Routers first: a router that is gone no longer tells its nodes of
  // connections that end, so the nodes can go after it.
  ~ScriptedServiceLink();
  ScriptedServiceLink(const ScriptedServiceLink&) = delete;
  ScriptedServiceLink& operator=(const ScriptedServiceLink&) = delete;

  ScriptedServiceNode* AddService(uint32_t aSignature, bool aOrdered, ScriptedServiceNode::TAnswer aAnswer = {});
  ScriptedServiceNode* Service(uint32_t aSignature) const;
  // Connects the client end; true once its router reported the connection ready.
  bool Connect();
  bool Ready();
  TZVFMSCommandRouter* Client() const { return fClient.get(); }
  TZVFMSCommandRouter* Server() const { return fServer.get(); }

 private:
  std::u16string fPipeName;
  std::unique_ptr<TZVFMSCommandRouter> fServer;
  std::vector<TRef<ScriptedServiceNode>> fServices;  // test thread only
  std::unique_ptr<TNamedPipeServer> fPipeServer;
  std::unique_ptr<TZVFMSCommandRouter> fClient;
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReady = false;  // guarded by fLock
};

}  // namespace testsupport
