// The font operator node ("OPER"): the host's IFontLibFontOperator, and the
// library's hands in the user's session for the service.
//
// Host side: sessions (session.h) collect an operation's items; EndOperation
// files a pending request and sends "PERF"; the service's "PERD" carries the
// request id and a result code to the request's callback, "FEED" carries
// progress data to the feedback callback. Both callbacks run on the router
// worker that delivered the command, with no lock held.
//
// Service side: once reachable the node announces "SLOD" (it can load
// fonts); the service then pushes work queues ("QLOD"/"QUNL" for the loader,
// "QDEL" for the deleter, "QSAV" for the saver), which the node carries out
// on the delivering worker and answers under the same code and queue id with
// every item's flags and status.
//
// Everything received is untrusted. A "PERD" shorter than its two values is
// logged and dropped. A work queue shorter than its queue id is dropped; one
// whose list length does not fit its payload is answered with an empty list
// (the service learns it was refused); a list that breaks off is processed
// as far as it could be read and answered with those items.
//
// Threads: host threads create sessions and end operations; router workers
// deliver commands, one connection's at a time and in arrival order (ordered
// delivery: a work queue's answer and a completion keep their order). fRequests has its
// own lock; fSessions is guarded by fSessionLock, the feedback pair by
// fFeedbackLock; no lock is held while a host callback runs. SetOnFeedback
// returns only once no other thread is inside a call of the feedback it
// replaced (fFeedbackCalls; never waiting for its own thread's call).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "fontlib/nodes/base/clientnode.h"
#include "fontlib/nodes/base/hostcalls.h"
#include "fontlib/nodes/base/pendingrequests.h"
#include "fontlibapi/fontoperator.h"
#include "lists/cardinallist.h"
#include "threading/synchronisation.h"
#include "zvfmsapi/nodes/fontoperator.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

class TFontOperatorSession;

// What a pending operation remembers beyond its callback.
struct TFontOperatorRequestDetail {
  int32_t fSessionId = 0;
};

class TFontLibFontOperatorNode final : public TFontLibFeatureNode<IFontLibFontOperator>,
      public TFontOperatorProtocol {
  ZVF_OBJECT("TFontLibFontOperatorNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.FontOperator")
 public:
  static constexpr TGUID kGuid = GUID_FONTOPERATOR;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) {
    return CreateInstanceOf<TFontLibFontOperatorNode>(aRouter);
  }
  explicit TFontLibFontOperatorNode(TZVFMSCommandRouter* aRouter);
  ~TFontLibFontOperatorNode() override;

  bool ZVF_STDCALL CreateSession(IFontLibFontOperatorRequest** aRequest) override;
  void ZVF_STDCALL SetOnFeedback(TFontOperatorOnFeedback aCallback, void* aUserData) override;

  // For sessions: files the request and sends "PERF" with the ids when there
  // are any, else the names; returns the request id.
  uint32_t SendOperation(int32_t aSessionId, TFontOperation aOperation, TFontOperatorPacketDataType aItemType,
                         const TCardinalList& aIds, const std::vector<std::u16string>& aNames,
                         TFontOperatorReadyCallback aCallback, void* aUserData);
  int32_t NextSessionId() { return fSessionCounter.fetch_add(1, std::memory_order_relaxed) + 1; }
  void SessionEnded(TFontOperatorSession* aSession) noexcept;

  // Tests and benchmarks.
  size_t PendingCount() { return fRequests.Count(); }
  size_t SessionCount();

 protected:
  // "SLOD", once registered: the service may answer with work at once.
  void Announce() override;
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  void HandlePerformed(TZVFMSCommand* aCommand);
  void HandleFeedback(TZVFMSCommand* aCommand);
  void HandleQueue(TZVFMSCommand* aCommand);
  void AnswerQueue(TZVFMSCommand* aCommand, uint32_t aQueueId, const TRemoteFontOpList& aList);

  TPendingRequests<TFontOperatorReadyCallback, TFontOperatorRequestDetail> fRequests{"TFontOperatorRequestList"};
  std::atomic<int32_t> fSessionCounter{0};  // session ids handed out; any thread

  TCriticalSection fSessionLock{"TFontOperatorSessionList"};
  std::vector<TFontOperatorSession*> fSessions;  // live sessions, not owned; guarded by fSessionLock

  THostCallTracker fFeedbackCalls;  // feedback calls under way (key: &fOnFeedback)
  TCriticalSection fFeedbackLock{"TFontOperatorFeedback"};
  TFontOperatorOnFeedback fOnFeedback = nullptr;  // guarded by fFeedbackLock
  void* fUserData = nullptr;                      // guarded by fFeedbackLock
};
