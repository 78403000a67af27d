/*
 * Carries out the library manager's requests on the model. The to-groups command is a message: it
 * is handled from its raw payload and gets no answer. Every other known command is a block request
 * answered with kReadyCode. That answer carries either the model's refusal or the library list as
 * it stands after the change.
 */
#include "console.h"
#include "managernodes.h"
#include "platform/platform.h"
#include "utils/endian.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

namespace fb = featureblocks;
using TNode = TLibraryManagerProtocol;

TLibraryManagerServiceNode::TLibraryManagerServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel)
    : TServiceFeatureNode(u"librarymanager", TNode::kNodeSignature, aRouter, aModel) {}

void TLibraryManagerServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  const uint32_t code = aCommand->CommandSig();
  const uint32_t cid = aCommand->SourceCID();
  if (code == TNode::kToGroupsCode) {
    // A message: the entry id is the whole payload.
    if (aCommand->DataSize() < 4) return Refuse(aCommand, "shorter than an entry id");
    // Only the first four bytes are read. The outcome is only logged, since nothing is sent back.
    const int32_t entry = static_cast<int32_t>(LoadLE32(aCommand->Data()));
    Say("connection %u: library %d %s", cid, entry,
        fModel.ConvertLibraryToGroup(entry) ? "converted to a group" : "not found");
    return;
  }
  // Codes other than these five and the to-groups message go to UnknownCommand.
  if (code != TNode::kListCode && code != TNode::kAddCode && code != TNode::kDelCode && code != TNode::kRefreshCode &&
      code != TNode::kModCode) {
    return UnknownCommand(aCommand);
  }
  uint32_t id = 0;
  RawByteString block;
  if (!ReadBlockRequest(aCommand, id, block)) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  // A change the service will not make is answered with its reason in place
  // of the library list (docs/blocks.md, "refusal").
  TRefusal refused;
  if (code == TNode::kAddCode || code == TNode::kModCode) {
    fb::TLibraryEntry entry;
    if (!DecodeBlock(block, fb::DecodeLibraryEntry, entry)) {
      refused = "the library entry does not decode";
    } else if (code == TNode::kAddCode) {
      int32_t added = 0;
      refused = fModel.AddLibrary(entry, added);
      if (refused.empty()) Say("connection %u: library \"%s\" added as %d", cid, platform::Utf16ToUtf8(entry.fName), added);
    } else {
      refused = fModel.ModifyLibrary(entry);
      if (refused.empty()) Say("connection %u: library %d modified", cid, entry.fId);
    }
  } else if (code == TNode::kDelCode) {
    if (block.size() < 4) {
      refused = "no library id";
    } else {
      // The library id is the block's first little-endian 32-bit value.
      const int32_t entry = static_cast<int32_t>(LoadLE32(bytes));
      refused = fModel.RemoveLibrary(entry);
      if (refused.empty()) Say("connection %u: library %d removed", cid, entry);
    }
  } else if (code == TNode::kRefreshCode && block.size() >= 4) {
    Say("connection %u: library %d refreshed", cid, static_cast<int32_t>(LoadLE32(bytes)));
  } else {
    Say("connection %u: library list", cid);
  }
  if (!refused.empty()) {
    Say("connection %u: refused: %s", cid, refused);
    return AnswerBlock(TNode::kReadyCode, aCommand, id, fb::EncodeRefusal(platform::Utf8ToUtf16(refused)));
  }
  // Libraries() is read after any change, so an added, modified or removed entry shows in the
  // answer.
  AnswerBlock(TNode::kReadyCode, aCommand, id, fb::EncodeLibraries(fModel.Libraries()));
}

}  // namespace zvfmsd
