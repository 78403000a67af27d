// A feature node on the request/callback pattern, written once: each
// interface call files a pending request, sends one command to the service
// node with the node's own signature and returns the request id at once; the
// service's answer with the same id takes the request out and calls its
// callback on the router worker that delivered the answer, with no lock held.
//
// A node is a thin specialisation: its interface operations call
// IssueRequest / IssueBlockRequest / SendMessage with their codes and
// payloads, and its HandleCommand passes its answer code to HandleAnswer with
// the answer's layout, its log texts and how its callback takes the blocks.
//
// Answers are untrusted: HandleAnswer checks the fixed part and every size an
// answer announces before reading a block (answers.h). A malformed answer is
// logged and dropped, and its request stays pending: its id cannot be trusted,
// and answering it with empty data would report a failure as an empty
// result. A later well-formed answer still completes it.
//
// Failures:
// - an answer whose id is not pending (already answered, never asked): the
//   node's "Errm..." line, no callback;
// - a callback raising the library's Exception: the node's line, the request
//   is freed and the node carries on; a std::exception of another kind goes
//   on to the router, which records the failed delivery; anything else is
//   contained here too (it would otherwise end a pool worker);
// - a command that cannot be built: its request is withdrawn and the
//   exception goes to the caller (the interface operation's guard records it
//   and returns 0, which is never a request id);
// - a command no connection takes (before Connect, before the service said
//   ready, after the connection ended): its request is withdrawn and the
//   operation returns 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "fontlib/boundary.h"
#include "fontlib/nodes/base/answers.h"
#include "fontlib/nodes/base/clientnode.h"
#include "fontlib/nodes/base/pendingrequests.h"
#include "utils/endian.h"
#include "zvfmsapi/commands.h"

// The log texts of one answer handler.
struct TAnswerTexts {
  const char* fUnknown;         // no pending request with the id
  const char* fRaised;          // the callback raised the library's Exception
  bool fRaisedWithMessage;      // fRaised has a "%s" for the exception's message
};

// TNode is the concrete node (its log tag names the lines written here).
template <class TNode, class TIntf, class TCallback, class TDetail = TNoRequestDetail>
class TFontLibRequestNode : public TFontLibFeatureNode<TIntf> {
 public:
  using TRequests = TPendingRequests<TCallback, TDetail>;
  using TRequest = typename TRequests::TRequest;

  // Pending requests (tests and benchmarks).
  size_t PendingCount() { return fRequests.Count(); }

 protected:
  TFontLibRequestNode(std::u16string aName, uint32_t aNodeID, TZVFMSCommandRouter* aRouter)
      : TFontLibFeatureNode<TIntf>(std::move(aName), aNodeID, aRouter) {}
  // Pending requests are freed without callbacks.
  ~TFontLibRequestNode() override { fRequests.ClearRequests(); }

  // Files a request, builds a command of aPayloadSize zeroed bytes that
  // aFill(payload, id) writes, sends it as aCode to the node's own signature
  // and returns the id.
  template <class Fill>
  uint32_t IssueRequest(uint32_t aCode, uint32_t aPayloadSize, TCallback aCallback, void* aUserData, Fill&& aFill,
                        TDetail aDetail = {}) {
    const uint32_t id = fRequests.NewRequest(aCallback, aUserData, std::move(aDetail));
    try {
      auto command = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(aPayloadSize));
      if (aPayloadSize > 0) std::memset(command->Data(), 0, aPayloadSize);
      aFill(command->Data(), id);
      command->SetDestNID(this->NodeID());
      if (this->SendEx(aCode, command.get()) == 0) {
        // No connection took it: no answer can come.
        TNode::LogInfo("Request not sent (no active connection to the service)");
        fRequests.Withdraw(id);
        return 0;
      }
    } catch (...) {
      fRequests.Withdraw(id);
      throw;
    }
    return id;
  }

  // The common request payload (n + 9 bytes): id, n, the n bytes of aData
  // (zero bytes when aData is null), one reserved zero byte. A negative size
  // is refused.
  uint32_t IssueBlockRequest(uint32_t aCode, TCallback aCallback, void* aUserData, const void* aData, int32_t aSize) {
    const uint32_t size = CheckedSize(aSize);
    return IssueRequest(aCode, size + 9, aCallback, aUserData, [&](uint8_t* aPayload, uint32_t aId) {
      StoreLE32(aPayload, aId);
      StoreLE32(aPayload + 4, size);
      if (aData != nullptr && size > 0) std::memcpy(aPayload + 8, aData, size);
    });
  }

  // A message: aSize bytes of aData as the whole payload, no request, no answer.
  void SendMessage(uint32_t aCode, const void* aData, uint32_t aSize) {
    auto command = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(aSize));
    if (aSize > 0) {
      if (aData != nullptr) {
        std::memcpy(command->Data(), aData, aSize);
      } else {
        std::memset(command->Data(), 0, aSize);
      }
    }
    command->SetDestNID(this->NodeID());
    this->SendEx(aCode, command.get());
  }

  // Checks aCommand against aLayout, takes its request out and calls
  // aInvoke(request, answer) with no lock held (see the file comment).
  template <class Invoke>
  void HandleAnswer(TZVFMSCommand* aCommand, const TAnswerLayout& aLayout, const TAnswerTexts& aTexts,
                    Invoke&& aInvoke) {
    TAnswer answer;
    const TAnswerCheck check = ParseAnswer(aCommand->Data(), aCommand->DataSize(), aLayout, answer);
    if (check != TAnswerCheck::acOk) {
      TNode::LogError("Malformed answer \"%s\" of %u bytes dropped: %s", SignatureText(aCommand->CommandSig()),
                     aCommand->DataSize(), AnswerCheckText(check));
      return;
    }
    TRequest request;
    if (!fRequests.Take(answer.fRequestId, request)) {
      TNode::LogInfo(aTexts.fUnknown);
      return;
    }
    try {
      aInvoke(request, answer);
    } catch (const Exception& e) {
      if (aTexts.fRaisedWithMessage) {
        TNode::LogError(aTexts.fRaised, e.Message());
      } else {
        TNode::LogError(aTexts.fRaised);
      }
    } catch (const std::exception&) {
      throw;  // the router records the failed delivery
    } catch (...) {
      if (aTexts.fRaisedWithMessage) {
        TNode::LogError(aTexts.fRaised, std::string("unknown exception"));
      } else {
        TNode::LogError(aTexts.fRaised);
      }
    }
  }

  // The usual answer: one block, passed as (user data, id, data, size).
  void HandleBlockAnswer(TZVFMSCommand* aCommand, const TAnswerLayout& aLayout, const TAnswerTexts& aTexts) {
    HandleAnswer(aCommand, aLayout, aTexts, [](const TRequest& aRequest, const TAnswer& aAnswer) {
      if (aRequest.fCallBack != nullptr) {
        aRequest.fCallBack(aRequest.fUserData, aAnswer.fRequestId, aAnswer.fBlocks[0].fData, aAnswer.fBlocks[0].fSize);
      }
    });
  }

  // A host's Integer size: negative is refused.
  static uint32_t CheckedSize(int32_t aSize) {
    if (aSize < 0) TFontLibZVFMSClientNode::RaiseError(std::string("Negative data size"));
    return static_cast<uint32_t>(aSize);
  }

  TRequests fRequests{"TFontLibRequestNode.fRequests"};
};

// Runs an interface operation: nothing raised reaches the host; a failed
// request gives 0, which is never a request id.
template <class F>
uint32_t RequestAtBoundary(const char* aWhere, F&& aBody) noexcept {
  return fontlib::Guarded(aWhere, uint32_t{0}, std::forward<F>(aBody));
}
