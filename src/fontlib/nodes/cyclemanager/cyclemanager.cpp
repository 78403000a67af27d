/*
 * Implements the cycle manager node's one host call and its one answer. A request goes out as a
 * block request, and the single reply code is handed to the shared block-answer handling together
 * with this node's log texts.
 */
#include "fontlib/nodes/cyclemanager/cyclemanager.h"

namespace {
// Registers the node type with the client node registry at static initialization.
const TClientNodeRegistration<TFontLibCycleManagerNode> gRegistration;

// The callback line is the preview generator's text, as the service's peers know it.
constexpr TAnswerTexts kInfoReadyTexts{"Errm... got a cycle info while not requesting one ?! - Removed from queue ?",
                                       "HandlePreviewReady callback raised exception!", false};
}  // namespace

uint32_t ZVF_STDCALL TFontLibCycleManagerNode::RequestCycleInfo(TOnCycleManagerInfoReady aCallback, void* aUserData) {
  return RequestAtBoundary("TFontLibCycleManagerNode.RequestCycleInfo", [&] {
    LogInfo("IRequestCycleInfo");
    // The block payload carries no data: null pointer, zero size.
    return IssueBlockRequest(kInfoCode, aCallback, aUserData, nullptr, 0);
  });
}

void TFontLibCycleManagerNode::HandleCommand(TZVFMSCommand* aCommand) {
  // Any code but the ready answer goes to UnknownCommand and is not treated as a reply.
  if (aCommand->CommandSig() != kReadyCode) return UnknownCommand(aCommand);
  HandleBlockAnswer(aCommand, kBlockAnswer, kInfoReadyTexts);
}
