/*
 * Implements a host session that gathers item ids or names between BeginOperation and
 * EndOperation. EndOperation hands them to the node's SendOperation. The session is reference
 * counted and sits in the node's session list from CreateSession until BeforeDestruction takes it
 * out. A session keeps one item type, set by the last add.
 */
#include "fontlib/nodes/fontoperator/session.h"

#include "fontlib/boundary.h"

TFontOperatorSession::TFontOperatorSession(TFontLibFontOperatorNode* aNode)
    : fSessionID(aNode->NextSessionId()), fOperatorNode(aNode) {
  fRefCounted = true;
}

TFontOperatorSession::~TFontOperatorSession() { LogInfo("Operator request destroying at: %.8x", Tag()); }

// Leaving the node's list before destruction keeps the list free of a freed pointer.
void TFontOperatorSession::BeforeDestruction() noexcept { fOperatorNode->SessionEnded(this); }

void TFontOperatorSession::Clear() noexcept {
  fItemIds.clear();
  fItemNames.clear();
}

void ZVF_STDCALL TFontOperatorSession::BeginOperation(TFontOperation aOperation) {
  fontlib::Guarded("TFontOperatorSession.BeginOperation", [&] {
    fOperation = aOperation;
    // Items left over from an earlier operation are discarded when a new one begins.
    Clear();
    LogInfo("[REQ@0x%.8x] + Beginning operation \"%s\"", Tag(), FontOperationName(fOperation));
  });
}

int32_t ZVF_STDCALL TFontOperatorSession::EndOperation(TFontOperatorReadyCallback aCallback, void* aUserData) {
  return fontlib::Guarded("TFontOperatorSession.EndOperation", int32_t{-1}, [&]() -> int32_t {
    LogInfo("[REQ@0x%.8x] - Ending operation \"%s\"", Tag(), FontOperationName(fOperation));
    if (fItemIds.empty() && fItemNames.empty()) {
      LogInfo("[REQ@0x%.8x] - Ending operation \"%s\" failed! nothing in queue (no fontids or fontnames!)", Tag(),
              FontOperationName(fOperation));
      // An empty session sends nothing and reports -1, the same result as a guarded failure.
      return -1;
    }
    const uint32_t id =
        fOperatorNode->SendOperation(fSessionID, fOperation, fItemType, fItemIds, fItemNames, aCallback, aUserData);
    // Not sent (no connection to the service): nothing sent, like an empty
    // session; the items stay for another try.
    if (id == 0) return -1;
    // Items are cleared only after a send succeeds, so after a 0 they remain for a retry.
    Clear();
    return static_cast<int32_t>(id);
  });
}

void ZVF_STDCALL TFontOperatorSession::AbortOperation() {
  LogInfo("[REQ@0x%.8x] - ABORTING operation \"%s\"", Tag(), FontOperationName(fOperation));
  Clear();
}

void TFontOperatorSession::AddId(uint32_t aId, TFontOperatorPacketDataType aType, const char* aLogLine) {
  fontlib::Guarded("TFontOperatorSession.Add", [&] {
    LogInfo(aLogLine, Tag(), static_cast<int32_t>(aId));
    fItemIds.push_back(aId);
    // Each add overwrites the type, so the kind of the last item added is the type sent for the
    // whole list.
    fItemType = aType;
  });
}

void ZVF_STDCALL TFontOperatorSession::AddFontId(uint32_t aFontId) {
  AddId(aFontId, dtFontIds, "[REQ@0x%.8x]   Adding font by ID \"%d\"");
}

void ZVF_STDCALL TFontOperatorSession::AddFontName(const WideChar* aName) {
  fontlib::Guarded("TFontOperatorSession.AddFontName", [&] {
    std::u16string name;
    // A null name is kept as an empty string, so it still counts as an item.
    if (aName != nullptr) {
      const auto* text = reinterpret_cast<const char16_t*>(aName);
      name = std::u16string(text);
    }
    LogInfo("[REQ@0x%.8x]   Adding font by Name \"%s\"", Tag(), name);
    fItemNames.push_back(std::move(name));
    fItemType = dtPostScriptNames;
  });
}

void ZVF_STDCALL TFontOperatorSession::AddGroupId(uint32_t aGroupId) {
  AddId(aGroupId, dtGroupIds, "[REQ@0x%.8x]   Adding group by ID \"%d\"");
}

void ZVF_STDCALL TFontOperatorSession::AddRegistryIssueId(uint32_t aIssueId) {
  AddId(aIssueId, dtRegIssueIds, "[REQ@0x%.8x]   Adding registry issue by issue ID \"%d\"");
}

void ZVF_STDCALL TFontOperatorSession::AddResourceId(uint32_t aResourceId) {
  AddId(aResourceId, dtResErrIds, "[REQ@0x%.8x]   Adding font by resource ID \"%d\"");
}

void ZVF_STDCALL TFontOperatorSession::AddCollectionId(uint32_t aCollectionId) {
  AddId(aCollectionId, dtCollectionIds, "[REQ@0x%.8x]   Adding font by collectionid ID \"%d\"");
}

void ZVF_STDCALL TFontOperatorSession::AddGroupFontId(uint32_t aId) {
  AddId(aId, fItemType == dtGroupAndFonts ? dtGroupsAndFonts : dtGroupAndFonts,
        "[REQ@0x%.8x]   Adding group font by ID \"%d\"");
}
