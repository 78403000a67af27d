/*
 * Forwards the host's summary requests to the service and routes the answers back. RequestSummary
 * issues one request through the request node and returns its id. HandleCommand passes the
 * service's ready command to HandleBlockAnswer for that request's callback.
 */
#include "fontlib/nodes/summarygenerator/summarygenerator.h"

namespace {
const TClientNodeRegistration<TFontLibSummaryGeneratorNode> gRegistration;

constexpr TAnswerTexts kSummaryReadyTexts{"Errm... got a summary while not requesting one ?! - Removed from queue ?",
                                          "HandleSummaryReady callback raised exception!", false};
}  // namespace

uint32_t ZVF_STDCALL TFontLibSummaryGeneratorNode::RequestSummary(TSummaryGeneratorReadyCallback aCallback,
                                                                  uint16_t aKind, void* aUserData, const void* aData,
                                                                  int32_t aSize) {
  return RequestAtBoundary("TFontLibSummaryGeneratorNode.RequestSummary", [&] {
    LogInfo("Received summary request");
    // id (4), kind (2), n (4), n bytes, one reserved zero byte.
    const uint32_t size = CheckedSize(aSize);
    // The payload is size + 11 bytes: ten bytes of fixed fields plus the reserved byte. For
    // example, aSize 5 gives 16 bytes, with the block at offsets 10 to 14.
    return IssueRequest(kRequestCode, size + 11, aCallback, aUserData, [&](uint8_t* aPayload, uint32_t aId) {
      StoreLE32(aPayload, aId);
      StoreLE16(aPayload + 4, aKind);
      StoreLE32(aPayload + 6, size);
      if (aData != nullptr && size > 0) std::memcpy(aPayload + 10, aData, size);
    });
  });
}

void TFontLibSummaryGeneratorNode::HandleCommand(TZVFMSCommand* aCommand) {
  // kSummaryReadyTexts gives HandleBlockAnswer its log lines for an answer with no pending request
  // and for a callback that throws.
  if (aCommand->CommandSig() != kReadyCode) return UnknownCommand(aCommand);
  // HandleSummaryReady
  HandleBlockAnswer(aCommand, kSummaryAnswer, kSummaryReadyTexts);
}
