/*
 * Turns each group manager call into one block request through IssueBlockRequest. Each call runs
 * inside RequestAtBoundary, labelled with the operation's name. Callers that pass raw bytes have
 * them forwarded unchanged. DelGroup and MoveGroup pack their numbers into little-endian payloads
 * here. Every answer arrives as kReadyCode and goes to HandleBlockAnswer with the same
 * kListReadyTexts, whichever operation it answers.
 */
#include "fontlib/nodes/groupmanager/groupmanager.h"

namespace {
const TClientNodeRegistration<TFontLibGroupManagerNode> gRegistration;

// These texts are shared by the answers to all eight operations, because the service answers each
// of them with the same code.
constexpr TAnswerTexts kListReadyTexts{"Errm... got a group list while not requesting one ?! - Removed from queue ?",
                                       "HandleListReady callback raised exception!", false};
}  // namespace

uint32_t ZVF_STDCALL TFontLibGroupManagerNode::AddGroup(TGroupListReadyCallback aCallback, void* aUserData,
                                                        const void* aData, int32_t aSize) {
  return RequestAtBoundary("TFontLibGroupManagerNode.AddGroup", [&] {
    LogInfo("IAddGroup");
    return IssueBlockRequest(kAddCode, aCallback, aUserData, aData, aSize);
  });
}

uint32_t ZVF_STDCALL TFontLibGroupManagerNode::DelGroup(TGroupListReadyCallback aCallback, void* aUserData,
                                                        uint32_t aGroupId) {
  return RequestAtBoundary("TFontLibGroupManagerNode.DelGroup", [&] {
    LogInfo("IDelGroup");
    // The group id travels as four little-endian bytes. For example, id 258 becomes 02 01 00 00.
    uint8_t data[4];
    StoreLE32(data, aGroupId);
    return IssueBlockRequest(kDelCode, aCallback, aUserData, data, sizeof data);
  });
}

uint32_t ZVF_STDCALL TFontLibGroupManagerNode::ModGroup(TGroupListReadyCallback aCallback, void* aUserData,
                                                        const void* aData, int32_t aSize) {
  return RequestAtBoundary("TFontLibGroupManagerNode.ModGroup", [&] {
    LogInfo("IModGroup");
    return IssueBlockRequest(kModCode, aCallback, aUserData, aData, aSize);
  });
}

uint32_t ZVF_STDCALL TFontLibGroupManagerNode::MoveGroup(TGroupListReadyCallback aCallback, void* aUserData,
                                                         int32_t aSourceId, int32_t aDestId, uint8_t aOption) {
  return RequestAtBoundary("TFontLibGroupManagerNode.MoveGroup", [&] {
    LogInfo("IMoveGroup  SourceId: %d  DestId: %d", aSourceId, aDestId);
    // Nine bytes: the source id at offsets 0 to 3, the destination id at 4 to 7, and aOption at 8.
    // Negative ids pass through the uint32_t cast unchanged in bits, so -1 is sent as FF FF FF FF.
    uint8_t data[9];
    StoreLE32(data, static_cast<uint32_t>(aSourceId));
    StoreLE32(data + 4, static_cast<uint32_t>(aDestId));
    data[8] = aOption;
    return IssueBlockRequest(kMoveCode, aCallback, aUserData, data, sizeof data);
  });
}

uint32_t ZVF_STDCALL TFontLibGroupManagerNode::AddToGroup(TGroupListReadyCallback aCallback, void* aUserData,
                                                          const void* aData, int32_t aSize) {
  return RequestAtBoundary("TFontLibGroupManagerNode.AddToGroup", [&] {
    LogInfo("IAddToGroup");
    return IssueBlockRequest(kAddToCode, aCallback, aUserData, aData, aSize);
  });
}

uint32_t ZVF_STDCALL TFontLibGroupManagerNode::MovToGroup(TGroupListReadyCallback aCallback, void* aUserData,
                                                          const void* aData, int32_t aSize) {
  return RequestAtBoundary("TFontLibGroupManagerNode.MovToGroup", [&] {
    LogInfo("IMovToGroup");
    return IssueBlockRequest(kMovToCode, aCallback, aUserData, aData, aSize);
  });
}

uint32_t ZVF_STDCALL TFontLibGroupManagerNode::DelFromGroup(TGroupListReadyCallback aCallback, void* aUserData,
                                                            const void* aData, int32_t aSize) {
  return RequestAtBoundary("TFontLibGroupManagerNode.DelFromGroup", [&] {
    LogInfo("IDelFromGroup");
    return IssueBlockRequest(kDelFromCode, aCallback, aUserData, aData, aSize);
  });
}

uint32_t ZVF_STDCALL TFontLibGroupManagerNode::RequestList(TGroupListReadyCallback aCallback, void* aUserData) {
  return RequestAtBoundary("TFontLibGroupManagerNode.RequestList", [&] {
    LogInfo("IRequestList");
    // A list request carries no data: a null pointer with size 0.
    return IssueBlockRequest(kListCode, aCallback, aUserData, nullptr, 0);
  });
}

void TFontLibGroupManagerNode::HandleCommand(TZVFMSCommand* aCommand) {
  // Any code other than kReadyCode goes to UnknownCommand and never reaches a callback.
  if (aCommand->CommandSig() != kReadyCode) return UnknownCommand(aCommand);
  // HandleListReady
  HandleBlockAnswer(aCommand, kBlockAnswer, kListReadyTexts);
}
