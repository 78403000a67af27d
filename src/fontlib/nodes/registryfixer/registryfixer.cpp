/*
 * Registers the registry fixer node class with the client and implements its two requests, which
 * differ only in command code. HandleCommand hands every kReadyCode answer to the shared
 * block-answer handler.
 */
#include "fontlib/nodes/registryfixer/registryfixer.h"

namespace {
const TClientNodeRegistration<TFontLibRegistryFixer> gRegistration;

constexpr TAnswerTexts kListReadyTexts{
    "Errm... got a registry issue list while not requesting one ?! - Removed from queue ?",
    "HandleListReady callback raised exception!", false};
}  // namespace

uint32_t ZVF_STDCALL TFontLibRegistryFixer::RequestList(TRegIssueListReadyCallback aCallback, void* aUserData) {
  return RequestAtBoundary("TFontLibRegistryFixer.RequestList", [&] {
    LogInfo("IRequestList");
    // Neither request carries a data block (null pointer, size 0); the same callback type receives
    // either answer.
    return IssueBlockRequest(kListCode, aCallback, aUserData, nullptr, 0);
  });
}

uint32_t ZVF_STDCALL TFontLibRegistryFixer::RescanForIssues(TRegIssueListReadyCallback aCallback, void* aUserData) {
  return RequestAtBoundary("TFontLibRegistryFixer.RescanForIssues", [&] {
    LogInfo("IReScanForIssues");
    return IssueBlockRequest(kScanCode, aCallback, aUserData, nullptr, 0);
  });
}

void TFontLibRegistryFixer::HandleCommand(TZVFMSCommand* aCommand) {
  // Only kReadyCode is handled; every other code goes to UnknownCommand.
  if (aCommand->CommandSig() != kReadyCode) return UnknownCommand(aCommand);
  LogInfo("HandleListReady");
  HandleBlockAnswer(aCommand, kBlockAnswer, kListReadyTexts);
}
