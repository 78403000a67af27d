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
  if (code != TNode::kAddCode && code != TNode::kDelCode && code != TNode::kModCode && code != TNode::kMoveCode &&
      code != TNode::kAddToCode && code != TNode::kMovToCode && code != TNode::kDelFromCode &&
      code != TNode::kListCode) {
    return UnknownCommand(aCommand);
  }
  uint32_t id = 0;
  RawByteString block;
  if (!ReadBlockRequest(aCommand, id, block)) return;
  const uint32_t cid = aCommand->SourceCID();
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());

  if (code == TNode::kAddCode || code == TNode::kModCode) {
    fb::TGroupDescription group;
    if (!DecodeBlock(block, fb::DecodeGroupDescription, group)) {
      Say("connection %u: group description does not decode", cid);
    } else if (code == TNode::kAddCode) {
      Say("connection %u: group \"%s\" added as %d", cid, platform::Utf16ToUtf8(group.fName), fModel.AddGroup(group));
    } else {
      Say("connection %u: group %d %s", cid, group.fId, fModel.ModifyGroup(group) ? "modified" : "not found");
    }
  } else if (code == TNode::kDelCode) {
    if (block.size() >= 4) {
      const int32_t group = static_cast<int32_t>(LoadLE32(bytes));
      Say("connection %u: group %d %s", cid, group, fModel.DeleteGroup(group) ? "deleted" : "not found");
    }
  } else if (code == TNode::kMoveCode) {
    if (block.size() >= 9) {
      const int32_t source = static_cast<int32_t>(LoadLE32(bytes));
      const int32_t dest = static_cast<int32_t>(LoadLE32(bytes + 4));
      Say("connection %u: group %d %s %d", cid, source, fModel.MoveGroup(source, dest) ? "moved under" : "not moved under",
          dest);
    }
  } else if (code == TNode::kAddToCode || code == TNode::kDelFromCode || code == TNode::kMovToCode) {
    const bool move = code == TNode::kMovToCode;
    fb::TGroupFonts fonts;
    if (!DecodeBlock(block, [move](const RawByteString& b) { return fb::DecodeGroupFonts(b, move); }, fonts)) {
      Say("connection %u: group fonts do not decode", cid);
    } else {
      if (code == TNode::kDelFromCode || move) fModel.RemoveFromGroup(move ? fonts.fFromGroup : fonts.fGroup, fonts.fFonts);
      if (code == TNode::kAddToCode || move) fModel.AddToGroup(fonts.fGroup, fonts.fFonts);
      Say("connection %u: %u font(s) %s group %d", cid, static_cast<uint32_t>(fonts.fFonts.size()),
          code == TNode::kDelFromCode ? "removed from" : "put in", fonts.fGroup);
    }
  } else {
    Say("connection %u: group list", cid);
  }
  AnswerBlock(TNode::kReadyCode, aCommand, id, fb::EncodeGroups(fModel.Groups()));
}

}  // namespace zvfmsd
