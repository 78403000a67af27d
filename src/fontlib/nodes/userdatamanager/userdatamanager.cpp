/*
 * Client side of the user data manager, covering fire-and-forget messages and tag list requests.
 * Most message methods pass Message a method name, a log line, a code and the host's block.
 * Message logs the size and sends one command inside fontlib::Guarded. SendRating and
 * SendRandomRatings build their payloads themselves. The list and tag request methods go through
 * RequestAtBoundary and IssueBlockRequest and return the request id. HandleCommand routes the
 * service's single ready answer back to the pending request.
 */
#include "fontlib/nodes/userdatamanager/userdatamanager.h"

namespace {
const TClientNodeRegistration<TFontLibUserdataManagerNode> gRegistration;

constexpr TAnswerTexts kListReadyTexts{"Errm... got a tag list while not requesting one ?! - Removed from queue ?",
                                       "HandleListReady callback raised exception!", false};
}  // namespace

// aWhere names the public method for fontlib::Guarded, so a failure is reported under that
// method's name.
void TFontLibUserdataManagerNode::Message(const char* aWhere, const char* aLine, uint32_t aCode, const uint8_t* aData,
                                          uint32_t aSize) {
  fontlib::Guarded(aWhere, [&] {
    // aSize is the only argument given to aLine's format.
    LogInfo(aLine, aSize);
    // The block goes out as the command's payload, and no answer is awaited.
    SendMessage(aCode, aData, aSize);
  });
}

void ZVF_STDCALL TFontLibUserdataManagerNode::SendNotes(const uint8_t* aData, uint32_t aSize) {
  // Notes, ratings, tags, by-id tags, export and import all take this path; only the code and the
  // log line differ.
  Message("TFontLibUserdataManagerNode.SendNotes", "Sending note for multiple fonts. Datasize %d", kNotesCode, aData, aSize);
}

void ZVF_STDCALL TFontLibUserdataManagerNode::SendRating(int32_t aFontId, int32_t aRating) {
  fontlib::Guarded("TFontLibUserdataManagerNode.SendRating", [&] {
    LogInfo("Sending rating for fontid %d \"%d\"", aFontId, aRating);
    // The payload is 8 bytes: font id at offset 0 and rating at offset 4, both little-endian. For
    // example, font 7 with rating -1 gives 07 00 00 00 FF FF FF FF.
    uint8_t data[8];
    StoreLE32(data, static_cast<uint32_t>(aFontId));
    StoreLE32(data + 4, static_cast<uint32_t>(aRating));
    SendMessage(kRatingCode, data, sizeof data);
  });
}

void ZVF_STDCALL TFontLibUserdataManagerNode::SendRatings(const uint8_t* aData, uint32_t aSize) {
  Message("TFontLibUserdataManagerNode.SendRatings", "Sending rating for multiple fonts. Datasize %d", kRatingsCode,
          aData, aSize);
}

void ZVF_STDCALL TFontLibUserdataManagerNode::SendRandomRatings() {
  fontlib::Guarded("TFontLibUserdataManagerNode.SendRandomRatings", [&] {
    LogInfo("Sending random ratings");
    // The signature alone carries the request, so the data is null and the size is zero.
    SendMessage(kRandomRatingsCode, nullptr, 0);
  });
}

void ZVF_STDCALL TFontLibUserdataManagerNode::SendTags(const uint8_t* aData, uint32_t aSize) {
  Message("TFontLibUserdataManagerNode.SendTags", "Sending tags for one or multiple fonts. Datasize %d", kTagsCode,
          aData, aSize);
}

void ZVF_STDCALL TFontLibUserdataManagerNode::SendAddTags(const uint8_t* aData, uint32_t aSize) {
  Message("TFontLibUserdataManagerNode.SendAddTags", "Sending ADD tags for one or multiple fonts. Datasize %d",
          kAddTagsCode, aData, aSize);
}

void ZVF_STDCALL TFontLibUserdataManagerNode::SendRemoveTags(const uint8_t* aData, uint32_t aSize) {
  Message("TFontLibUserdataManagerNode.SendRemoveTags", "Sending REMOVE tags for one or multiple fonts. Datasize %d",
          kRemoveTagsCode, aData, aSize);
}

uint32_t ZVF_STDCALL TFontLibUserdataManagerNode::RequestTagList(TTagListReadyCallback aCallback, void* aUserData) {
  return RequestAtBoundary("TFontLibUserdataManagerNode.RequestTagList", [&] {
    LogInfo("IRequestList");
    // Tag list, font tag list and the list request for kListCLUNCode send no block, only the
    // request id the request node adds.
    return IssueBlockRequest(kTagListCode, aCallback, aUserData, nullptr, 0);
  });
}

uint32_t ZVF_STDCALL TFontLibUserdataManagerNode::RequestFontTagList(TTagListReadyCallback aCallback, void* aUserData) {
  return RequestAtBoundary("TFontLibUserdataManagerNode.RequestFontTagList", [&] {
    LogInfo("IRequestList");
    return IssueBlockRequest(kFontTagListCode, aCallback, aUserData, nullptr, 0);
  });
}

uint32_t ZVF_STDCALL TFontLibUserdataManagerNode::TagRequestD(TTagListReadyCallback aCallback, void* aUserData,
                                                              const void* aData, int32_t aSize) {
  // D, R, N and M forward the host's block and its signed size unchanged; they differ only in the
  // code.
  return RequestAtBoundary("TFontLibUserdataManagerNode.TagRequestD",
                           [&] { return IssueBlockRequest(kTagRequestDCode, aCallback, aUserData, aData, aSize); });
}

uint32_t ZVF_STDCALL TFontLibUserdataManagerNode::TagRequestR(TTagListReadyCallback aCallback, void* aUserData,
                                                              const void* aData, int32_t aSize) {
  return RequestAtBoundary("TFontLibUserdataManagerNode.TagRequestR",
                           [&] { return IssueBlockRequest(kTagRequestRCode, aCallback, aUserData, aData, aSize); });
}

uint32_t ZVF_STDCALL TFontLibUserdataManagerNode::ListRequestCLUN(TTagListReadyCallback aCallback, void* aUserData) {
  return RequestAtBoundary("TFontLibUserdataManagerNode.ListRequestCLUN", [&] {
    LogInfo("IRequestList");
    return IssueBlockRequest(kListCLUNCode, aCallback, aUserData, nullptr, 0);
  });
}

uint32_t ZVF_STDCALL TFontLibUserdataManagerNode::TagRequestN(TTagListReadyCallback aCallback, void* aUserData,
                                                              const void* aData, int32_t aSize) {
  return RequestAtBoundary("TFontLibUserdataManagerNode.TagRequestN",
                           [&] { return IssueBlockRequest(kTagRequestNCode, aCallback, aUserData, aData, aSize); });
}

uint32_t ZVF_STDCALL TFontLibUserdataManagerNode::TagRequestM(TTagListReadyCallback aCallback, void* aUserData,
                                                              const void* aData, int32_t aSize) {
  return RequestAtBoundary("TFontLibUserdataManagerNode.TagRequestM",
                           [&] { return IssueBlockRequest(kTagRequestMCode, aCallback, aUserData, aData, aSize); });
}

void ZVF_STDCALL TFontLibUserdataManagerNode::SendSetTagsById(const uint8_t* aData, uint32_t aSize) {
  // Set, add and delete by id differ from SendTags and its variants only in their codes.
  Message("TFontLibUserdataManagerNode.SendSetTagsById", "Sending SET tags by ID for one or multiple fonts. Datasize %d",
          kSetTagsByIdCode, aData, aSize);
}

void ZVF_STDCALL TFontLibUserdataManagerNode::SendAddTagsById(const uint8_t* aData, uint32_t aSize) {
  Message("TFontLibUserdataManagerNode.SendAddTagsById", "Sending ADD tags by ID for one or multiple fonts. Datasize %d",
          kAddTagsByIdCode, aData, aSize);
}

void ZVF_STDCALL TFontLibUserdataManagerNode::SendDelTagsById(const uint8_t* aData, uint32_t aSize) {
  Message("TFontLibUserdataManagerNode.SendDelTagsById", "Sending DEL tags by ID for one or multiple fonts. Datasize %d",
          kDelTagsByIdCode, aData, aSize);
}

void ZVF_STDCALL TFontLibUserdataManagerNode::SendExportRequest(const uint8_t* aData, uint32_t aSize) {
  // Export and import are messages too, so their results are not delivered through this node's
  // callbacks.
  Message("TFontLibUserdataManagerNode.SendExportRequest", "Sending data export request. Datasize %d", kExportCode,
          aData, aSize);
}

void ZVF_STDCALL TFontLibUserdataManagerNode::SendImportRequest(const uint8_t* aData, uint32_t aSize) {
  Message("TFontLibUserdataManagerNode.SendImportRequest", "Sending data import request. Datasize %d", kImportCode,
          aData, aSize);
}

void TFontLibUserdataManagerNode::HandleCommand(TZVFMSCommand* aCommand) {
  // Every request method here shares this one answer code. HandleBlockAnswer pairs the answer with
  // its pending request, and kListReadyTexts supplies the log lines for an unmatched answer and
  // for a throwing callback.
  if (aCommand->CommandSig() != kReadyCode) return UnknownCommand(aCommand);
  // HandleListReady
  HandleBlockAnswer(aCommand, kBlockAnswer, kListReadyTexts);
}
