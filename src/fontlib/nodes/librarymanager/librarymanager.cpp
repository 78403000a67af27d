/*
 * Implements the library manager node. Each host call is wrapped at the boundary and issued as a
 * block request. RemoveEntry, RefreshEntry and RefreshAll pack one entry id into four
 * little-endian bytes; AddEntry and ModifyEntry forward the host's bytes. ConvertToGroups differs:
 * it sends a plain message with no callback. Answers arrive as kReadyCode and go to
 * HandleBlockAnswer.
 */
#include "fontlib/nodes/librarymanager/librarymanager.h"

namespace {
const TClientNodeRegistration<TFontLibLibraryManagerNode> gRegistration;

// The callback line is the preview generator's text, as the service's peers know it.
constexpr TAnswerTexts kListReadyTexts{"Errm... got a library list while not requesting one ?! - Removed from queue ?",
                                       "HandlePreviewReady callback raised exception!", false};
}  // namespace

uint32_t ZVF_STDCALL TFontLibLibraryManagerNode::RequestList(TOnLibraryManagerListReady aCallback, void* aUserData) {
  return RequestAtBoundary("TFontLibLibraryManagerNode.RequestList", [&] {
    LogInfo("IRequestList");
    return IssueBlockRequest(kListCode, aCallback, aUserData, nullptr, 0);
  });
}

uint32_t ZVF_STDCALL TFontLibLibraryManagerNode::AddEntry(TOnLibraryManagerListReady aCallback, void* aUserData,
                                                          const void* aData, int32_t aSize) {
  return RequestAtBoundary("TFontLibLibraryManagerNode.AddEntry", [&] {
    LogInfo("IAddEntry - Size: %d", aSize);
    return IssueBlockRequest(kAddCode, aCallback, aUserData, aData, aSize);
  });
}

uint32_t ZVF_STDCALL TFontLibLibraryManagerNode::RemoveEntry(TOnLibraryManagerListReady aCallback, void* aUserData,
                                                             int32_t aEntryId) {
  return RequestAtBoundary("TFontLibLibraryManagerNode.RemoveEntry", [&] {
    LogInfo("IRemoveEntry - Entry: %d", aEntryId);
    uint8_t data[4];
    StoreLE32(data, static_cast<uint32_t>(aEntryId));
    return IssueBlockRequest(kDelCode, aCallback, aUserData, data, sizeof data);
  });
}

// Shared by RefreshEntry and RefreshAll. It has no boundary wrapper of its own, so it must be
// called from inside one.
uint32_t TFontLibLibraryManagerNode::Refresh(TOnLibraryManagerListReady aCallback, void* aUserData, int32_t aEntryId) {
  LogInfo("IRefresh - Entry: %d  (-1 = all)", aEntryId);
  uint8_t data[4];
  // An id of -1 asks for all entries, as the log line states, and is sent as FF FF FF FF. For
  // example, entry 5 is sent as 05 00 00 00.
  StoreLE32(data, static_cast<uint32_t>(aEntryId));
  return IssueBlockRequest(kRefreshCode, aCallback, aUserData, data, sizeof data);
}

uint32_t ZVF_STDCALL TFontLibLibraryManagerNode::RefreshEntry(TOnLibraryManagerListReady aCallback, void* aUserData,
                                                              int32_t aEntryId) {
  return RequestAtBoundary("TFontLibLibraryManagerNode.RefreshEntry",
                           [&] { return Refresh(aCallback, aUserData, aEntryId); });
}

uint32_t ZVF_STDCALL TFontLibLibraryManagerNode::RefreshAll(TOnLibraryManagerListReady aCallback, void* aUserData) {
  return RequestAtBoundary("TFontLibLibraryManagerNode.RefreshAll", [&] {
    LogInfo("IRefreshAll");
    // RefreshAll is RefreshEntry with -1 as the id.
    return Refresh(aCallback, aUserData, -1);
  });
}

// There is no callback and no request id to return: exceptions stop inside Guarded, and
// SendMessage expects no answer.
void ZVF_STDCALL TFontLibLibraryManagerNode::ConvertToGroups(int32_t aEntryId) {
  fontlib::Guarded("TFontLibLibraryManagerNode.ConvertToGroups", [&] {
    LogInfo("IConvertToGroups - EntryID: %d", aEntryId);
    uint8_t data[4];
    StoreLE32(data, static_cast<uint32_t>(aEntryId));
    SendMessage(kToGroupsCode, data, sizeof data);
  });
}

uint32_t ZVF_STDCALL TFontLibLibraryManagerNode::ModifyEntry(TOnLibraryManagerListReady aCallback, void* aUserData,
                                                             const void* aData, int32_t aSize) {
  // This is the only issuing call here that logs nothing before the request.
  return RequestAtBoundary("TFontLibLibraryManagerNode.ModifyEntry",
                           [&] { return IssueBlockRequest(kModCode, aCallback, aUserData, aData, aSize); });
}

void TFontLibLibraryManagerNode::HandleCommand(TZVFMSCommand* aCommand) {
  // Any code other than kReadyCode goes to UnknownCommand.
  if (aCommand->CommandSig() != kReadyCode) return UnknownCommand(aCommand);
  HandleBlockAnswer(aCommand, kBlockAnswer, kListReadyTexts);
}
