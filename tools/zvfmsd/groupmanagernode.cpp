/*
 * Carries out the group manager's requests on the model and answers each one with the group list.
 * A change command decodes its block, asks the model for the change and keeps the model's refusal
 * text; an empty TRefusal means success. The reply is built once, at the end: the refusal when
 * there is one, otherwise the whole group list as it stands after the change. The list command
 * gets that same group list.
 */
#include "console.h"
#include "managernodes.h"
#include "platform/platform.h"
#include "utils/endian.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

namespace fb = featureblocks;
using TNode = TGroupManagerProtocol;

TGroupManagerServiceNode::TGroupManagerServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel)
    : TServiceFeatureNode(u"groupmanager", TNode::kNodeSignature, aRouter, aModel) {}

void TGroupManagerServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  const uint32_t code = aCommand->CommandSig();
  // Anything other than these eight codes goes to UnknownCommand before the block is read.
  if (code != TNode::kAddCode && code != TNode::kDelCode && code != TNode::kModCode && code != TNode::kMoveCode &&
      code != TNode::kAddToCode && code != TNode::kMovToCode && code != TNode::kDelFromCode &&
      code != TNode::kListCode) {
    return UnknownCommand(aCommand);
  }
  uint32_t id = 0;
  RawByteString block;
  // A request whose block cannot be read gets no answer from here.
  if (!ReadBlockRequest(aCommand, id, block)) return;
  const uint32_t cid = aCommand->SourceCID();
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());

  // A change the service will not make is answered with its reason in place
  // of the group list (docs/blocks.md, "refusal").
  TRefusal refused;
  if (code == TNode::kAddCode || code == TNode::kModCode) {
    fb::TGroupDescription group;
    if (!DecodeBlock(block, fb::DecodeGroupDescription, group)) {
      refused = "the group description does not decode";
    } else if (code == TNode::kAddCode) {
      int32_t added = 0;
      refused = fModel.AddGroup(group, added);
      if (refused.empty()) Say("connection %u: group \"%s\" added as %d", cid, platform::Utf16ToUtf8(group.fName), added);
    } else {
      refused = fModel.ModifyGroup(group);
      if (refused.empty()) Say("connection %u: group %d modified", cid, group.fId);
    }
  } else if (code == TNode::kDelCode) {
    // The block must start with a little-endian 32-bit group id; extra bytes are ignored.
    if (block.size() < 4) {
      refused = "no group id";
    } else {
      const int32_t group = static_cast<int32_t>(LoadLE32(bytes));
      refused = fModel.DeleteGroup(group);
      if (refused.empty()) Say("connection %u: group %d deleted", cid, group);
    }
  } else if (code == TNode::kMoveCode) {
    if (block.size() < 9) {
      refused = "no source and destination group";
    } else {
      // Source and destination are the block's first two little-endian 32-bit values.
      const int32_t source = static_cast<int32_t>(LoadLE32(bytes));
      const int32_t dest = static_cast<int32_t>(LoadLE32(bytes + 4));
      refused = fModel.MoveGroup(source, dest);
      if (refused.empty()) Say("connection %u: group %d moved under %d", cid, source, dest);
    }
  } else if (code == TNode::kAddToCode || code == TNode::kDelFromCode || code == TNode::kMovToCode) {
    const bool move = code == TNode::kMovToCode;
    fb::TGroupFonts fonts;
    if (!DecodeBlock(block, [move](const RawByteString& b) { return fb::DecodeGroupFonts(b, move); }, fonts)) {
      refused = "the group fonts do not decode";
    } else {
      // A move checks its target before it takes the fonts out of the source.
      if (move) refused = fModel.AddToGroup(fonts.fGroup, {});
      // Delete-from removes from fGroup itself. A move removes from fFromGroup, then adds to
      // fGroup. Add-to only adds.
      if (refused.empty() && (code == TNode::kDelFromCode || move)) {
        refused = fModel.RemoveFromGroup(move ? fonts.fFromGroup : fonts.fGroup, fonts.fFonts);
      }
      if (refused.empty() && (code == TNode::kAddToCode || move)) refused = fModel.AddToGroup(fonts.fGroup, fonts.fFonts);
      if (refused.empty()) {
        Say("connection %u: %u font(s) %s group %d", cid, static_cast<uint32_t>(fonts.fFonts.size()),
            code == TNode::kDelFromCode ? "removed from" : "put in", fonts.fGroup);
      }
    }
  } else {
    Say("connection %u: group list", cid);
  }
  if (!refused.empty()) {
    Say("connection %u: refused: %s", cid, refused);
    return AnswerBlock(TNode::kReadyCode, aCommand, id, fb::EncodeRefusal(platform::Utf8ToUtf16(refused)));
  }
  // Groups() is read after the change, so the answer reflects a successful change.
  AnswerBlock(TNode::kReadyCode, aCommand, id, fb::EncodeGroups(fModel.Groups()));
}

}  // namespace zvfmsd
