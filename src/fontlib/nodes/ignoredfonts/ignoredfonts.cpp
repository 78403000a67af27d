/*
 * Implements the ignored-fonts node. Both calls go through RequestAtBoundary into
 * IssueBlockRequest, and each kReadyCode answer is passed to HandleBlockAnswer with the texts
 * below.
 */
#include "fontlib/nodes/ignoredfonts/ignoredfonts.h"

namespace {
const TClientNodeRegistration<TFontLibIgnoredFonts> gRegistration;

// The registry fixer's texts: the service's peers know the ignored fonts by them.
constexpr TAnswerTexts kListReadyTexts{
    "Errm... got a registry issue list while not requesting one ?! - Removed from queue ?",
    "HandleListReady callback raised exception!", false};
}  // namespace

uint32_t ZVF_STDCALL TFontLibIgnoredFonts::RequestList(TIgnoredFontsReadyCallback aCallback, void* aUserData) {
  return RequestAtBoundary("TFontLibIgnoredFonts.RequestList", [&] {
    LogInfo("IRequestList");
    return IssueBlockRequest(kListCode, aCallback, aUserData, nullptr, 0);
  });
}

uint32_t ZVF_STDCALL TFontLibIgnoredFonts::UnIgnoreItems(TIgnoredFontsReadyCallback aCallback, void* aUserData,
                                                         const void* aData, int32_t aSize) {
  return RequestAtBoundary("TFontLibIgnoredFonts.UnIgnoreItems", [&] {
    LogInfo("IUnIgnoreItems");
    // The host's bytes are forwarded unchanged as the block payload.
    return IssueBlockRequest(kUnIgnoreCode, aCallback, aUserData, aData, aSize);
  });
}

void TFontLibIgnoredFonts::HandleCommand(TZVFMSCommand* aCommand) {
  // A command with any other code is handed to UnknownCommand.
  if (aCommand->CommandSig() != kReadyCode) return UnknownCommand(aCommand);
  LogInfo("HandleListReady");
  HandleBlockAnswer(aCommand, kBlockAnswer, kListReadyTexts);
}
