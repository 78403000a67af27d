/*
 * Implements the font operator node. Host sessions end in SendOperation, which files a pending
 * request in fRequests and sends "PERF". HandleCommand routes the service's commands by code:
 * "PERD" completes and removes a request, "FEED" goes to the feedback callback, and the four queue
 * codes run an executor and are answered by AnswerQueue. Sessions are listed in fSessions under
 * fSessionLock. The feedback pair is guarded by fFeedbackLock, and its calls in progress are
 * tracked in fFeedbackCalls so that SetOnFeedback can wait for them.
 */
#include "fontlib/nodes/fontoperator/fontoperator.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>

#include "fontlib/boundary.h"
#include "fontlib/nodes/fontoperator/deleter.h"
#include "fontlib/nodes/fontoperator/loader.h"
#include "fontlib/nodes/fontoperator/saver.h"
#include "fontlib/nodes/fontoperator/session.h"
#include "utils/endian.h"
#include "zvfmsapi/commands.h"

namespace {
const TClientNodeRegistration<TFontLibFontOperatorNode> gRegistration;

// "PERF": request id, session id, operation, item type, n, the item list, one reserved byte.
constexpr uint32_t kPerformFixedSize = 18;
// The most an item list may take: one pipe message carries at most 1 GiB.
constexpr size_t kMaxItemList = 0x40000000 - kPerformFixedSize - 68;
// "PERD": request id and result code.
constexpr uint32_t kPerformedSize = 8;
}  // namespace

TFontLibFontOperatorNode::TFontLibFontOperatorNode(TZVFMSCommandRouter* aRouter)
    : TFontLibFeatureNode(u"fontoperator", kNodeSignature, aRouter, kOrdered) {}

TFontLibFontOperatorNode::~TFontLibFontOperatorNode() {
  LogInfo("Clearing request");
  // Pending requests are dropped with the node, so no later "PERD" can reach them.
  fRequests.ClearRequests();
}

void TFontLibFontOperatorNode::Announce() {
  LogInfo("Letting service know that I can load fonts");
  // "SLOD" carries no payload; the code alone tells the service this node loads fonts.
  auto command = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(0));
  command->SetDestNID(kNodeSignature);
  SendEx(kCanLoadCode, command.get());
}

bool ZVF_STDCALL TFontLibFontOperatorNode::CreateSession(IFontLibFontOperatorRequest** aRequest) {
  return fontlib::Guarded("TFontLibFontOperatorNode.CreateSession", false, [&] {
    // A null out-pointer fails at once, before any session or id is created.
    if (aRequest == nullptr) return false;
    TRef<TFontOperatorSession> session(new TFontOperatorSession(this));
    {
      std::lock_guard<TCriticalSection> guard(fSessionLock);
      // The session is listed before the host gets it, so SessionCount includes it as soon as
      // CreateSession returns.
      fSessions.push_back(session.get());
    }
    LogInfo("New operator session created with SessionId %d", session->SessionId());
    *aRequest = static_cast<IFontLibFontOperatorRequest*>(session.Detach());  // the host's reference
    return true;
  });
}

void TFontLibFontOperatorNode::SessionEnded(TFontOperatorSession* aSession) noexcept {
  fontlib::Guarded("TFontLibFontOperatorNode.SessionEnded", [&] {
    std::lock_guard<TCriticalSection> guard(fSessionLock);
    // Erase-remove drops every entry for aSession; a pointer that is not listed leaves the vector
    // unchanged.
    fSessions.erase(std::remove(fSessions.begin(), fSessions.end(), aSession), fSessions.end());
  });
}

size_t TFontLibFontOperatorNode::SessionCount() {
  std::lock_guard<TCriticalSection> guard(fSessionLock);
  return fSessions.size();
}

void ZVF_STDCALL TFontLibFontOperatorNode::SetOnFeedback(TFontOperatorOnFeedback aCallback, void* aUserData) {
  fontlib::Guarded("TFontLibFontOperatorNode.SetOnFeedback", [&] {
    {
      std::lock_guard<TCriticalSection> guard(fFeedbackLock);
      fOnFeedback = aCallback;
      fUserData = aUserData;
    }
    // The host may free the replaced feedback's user data once this returns.
    fFeedbackCalls.WaitForOthers(&fOnFeedback);
  });
}

uint32_t TFontLibFontOperatorNode::SendOperation(int32_t aSessionId, TFontOperation aOperation,
                                                 TFontOperatorPacketDataType aItemType, const TCardinalList& aIds,
                                                 const std::vector<std::u16string>& aNames,
                                                 TFontOperatorReadyCallback aCallback, void* aUserData) {
  LogInfo("Received operator request");
  // Ids win: when a session holds both ids and names, only the ids are sent.
  const RawByteString items = !aIds.empty() ? aIds.Serialize() : SerializeStrings(aNames);
  // The length is checked before any request is filed, so a throw here leaves nothing pending.
  if (items.size() > kMaxItemList) throw EZVFMSRouterException("PERF: item list too long");
  // The request is filed before sending, so a "PERD" that arrives quickly still finds it.
  const uint32_t id = fRequests.NewRequest(aCallback, aUserData, TFontOperatorRequestDetail{aSessionId});
  try {
    // After the check above, 18 plus the item length stays below 1 GiB, so the cast to 32 bits
    // keeps the value.
    const uint32_t size = kPerformFixedSize + static_cast<uint32_t>(items.size());
    auto command = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(size));
    uint8_t* payload = command->Data();
    // Zeroing covers the reserved last byte. For example, with 12 bytes of items the size is 30,
    // the items fill bytes 17 to 28, and byte 29 stays 0.
    std::memset(payload, 0, size);
    StoreLE32(payload, id);
    StoreLE32(payload + 4, static_cast<uint32_t>(aSessionId));
    StoreLE32(payload + 8, aOperation);
    payload[12] = aItemType;
    // The count stored is the byte length of the serialized item list, not the number of items.
    StoreLE32(payload + 13, static_cast<uint32_t>(items.size()));
    if (!items.empty()) std::memcpy(payload + 17, items.data(), items.size());
    command->SetDestNID(kNodeSignature);
    if (SendEx(kPerformCode, command.get()) == 0) {
      LogInfo("Operation not sent (no active connection to the service)");
      // Withdrawing keeps an unsent request from staying pending forever; 0 tells the session that
      // nothing went out.
      fRequests.Withdraw(id);
      return 0u;
    }
  } catch (...) {
    fRequests.Withdraw(id);
    throw;
  }
  return id;
}

void TFontLibFontOperatorNode::HandleCommand(TZVFMSCommand* aCommand) {
  const uint32_t code = aCommand->CommandSig();
  if (code == kPerformedCode) return HandlePerformed(aCommand);
  if (code == kFeedbackCode) return HandleFeedback(aCommand);
  if (code == kQueueLoadCode || code == kQueueUnloadCode || code == kQueueDeleteCode || code == kQueueSaveCode) {
    return HandleQueue(aCommand);
  }
  if (code == kCanLoadCode) {
    LogInfo("Service is telling me i'm responsible for font loading !");
    return;
  }
  UnknownCommand(aCommand);
}

void TFontLibFontOperatorNode::HandlePerformed(TZVFMSCommand* aCommand) {
  if (aCommand->DataSize() < kPerformedSize) {
    LogError("Malformed answer \"PERD\" of %u bytes dropped", aCommand->DataSize());
    return;
  }
  const uint32_t requestId = LoadLE32(aCommand->Data());
  const uint32_t result = LoadLE32(aCommand->Data() + 4);
  decltype(fRequests)::TRequest request;
  // Take removes the request, so a second "PERD" with the same id finds nothing and is only
  // logged.
  if (!fRequests.Take(requestId, request)) {
    LogInfo("Errm... got a completed font operation while not requesting one ?! - Removed from queue ?");
    return;
  }
  // A request filed without a callback is consumed silently.
  if (request.fCallBack == nullptr) return;
  try {
    request.fCallBack(request.fUserData, requestId, result);
  } catch (...) {
    LogError("HandlePerformed callback raised exception!");
  }
}

void TFontLibFontOperatorNode::HandleFeedback(TZVFMSCommand* aCommand) {
  TFontOperatorOnFeedback callback = nullptr;
  void* userData = nullptr;
  std::optional<THostCallTracker::TCall> call;
  {
    std::lock_guard<TCriticalSection> guard(fFeedbackLock);
    callback = fOnFeedback;
    userData = fUserData;
    // The call is registered while the lock is held, so a SetOnFeedback that swaps the pair right
    // after this waits for this call. call ends with the function, after the callback returns.
    if (callback != nullptr) call.emplace(fFeedbackCalls, &fOnFeedback);
  }
  if (callback == nullptr) return;
  try {
    // The payload goes to the host as it arrived, unchecked, with its byte count.
    callback(userData, aCommand->Data(), aCommand->DataSize());
  } catch (...) {
    LogError("HandleFeedback callback raised exception!");
  }
}

void TFontLibFontOperatorNode::HandleQueue(TZVFMSCommand* aCommand) {
  const uint32_t code = aCommand->CommandSig();
  if (code == kQueueDeleteCode) {
    LogInfo("HandleQueueDelete");
  } else if (code == kQueueSaveCode) {
    LogInfo("HandleQueueSave");
  } else {
    LogInfo("HandleQueueLoadEvent");
  }
  TWorkQueue queue;
  const TWorkQueueCheck check = ParseWorkQueue(aCommand->Data(), aCommand->DataSize(), queue);
  if (check != TWorkQueueCheck::wqOk) {
    LogError("Malformed work queue \"%s\" of %u bytes refused: %s", SignatureText(code), aCommand->DataSize(),
             WorkQueueCheckText(check));
    // With its queue id the service can be told: no item was taken.
    if (aCommand->DataSize() >= 4) AnswerQueue(aCommand, LoadLE32(aCommand->Data()), TRemoteFontOpList());
    return;
  }
  TRemoteFontOpList list;
  // A list that breaks off is still processed: the items read so far are executed and answered.
  if (!list.DeSerialize(queue.fList, queue.fListSize)) {
    LogError("Work queue \"%s\" %u breaks off after %u items", SignatureText(code), queue.fQueueId,
             static_cast<uint32_t>(list.fItems.size()));
  }
  if (code == kQueueDeleteCode) {
    TFontLibFontDeleter().Process(list);
  } else if (code == kQueueSaveCode) {
    TFontLibFontSaver().Process(list);
  } else {
    // Both "QLOD" and "QUNL" reach the loader; each item's flags choose unload and/or load.
    TFontLibFontLoader().Process(list);
  }
  AnswerQueue(aCommand, queue.fQueueId, list);
}

void TFontLibFontOperatorNode::AnswerQueue(TZVFMSCommand* aCommand, uint32_t aQueueId, const TRemoteFontOpList& aList) {
  const RawByteString payload = BuildWorkQueue(aQueueId, aList.Serialize(), true);
  auto answer = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(static_cast<uint32_t>(payload.size())));
  std::memcpy(answer->Data(), payload.data(), payload.size());
  // The answer goes back to the connection that sent the queue, under the same command code.
  answer->SetDestCID(aCommand->SourceCID());
  answer->SetDestNID(kNodeSignature);
  SendEx(aCommand->CommandSig(), answer.get());
}
