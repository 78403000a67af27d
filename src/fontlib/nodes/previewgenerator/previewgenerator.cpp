/*
 * Registers the preview generator node class with the client and implements its one request and
 * its answer path. RequestPreview sends the caller's data block under kRequestCode together with
 * the callback and user data. HandleCommand passes each kReadyCode answer to the shared
 * block-answer handler and rejects every other command.
 */
#include "fontlib/nodes/previewgenerator/previewgenerator.h"

namespace {
const TClientNodeRegistration<TFontLibPreviewGeneratorNode> gRegistration;

constexpr TAnswerTexts kPreviewReadyTexts{"Errm... got a view while not requesting one ?! - Removed from queue ?",
                                          "HandlePreviewReady callback raised exception!", false};
}  // namespace

uint32_t ZVF_STDCALL TFontLibPreviewGeneratorNode::RequestPreview(TPreviewGeneratorReadyCallback aCallback,
                                                                  void* aUserData, const void* aData, int32_t aSize) {
  return RequestAtBoundary("TFontLibPreviewGeneratorNode.RequestPreview", [&] {
    LogInfo("Received preview request");
    // The caller's block and size go through as given, with aCallback and aUserData kept for the
    // answer.
    return IssueBlockRequest(kRequestCode, aCallback, aUserData, aData, aSize);
  });
}

void TFontLibPreviewGeneratorNode::HandleCommand(TZVFMSCommand* aCommand) {
  if (aCommand->CommandSig() != kReadyCode) return UnknownCommand(aCommand);
  // HandlePreviewReady
  HandleBlockAnswer(aCommand, kBlockAnswer, kPreviewReadyTexts);
}
