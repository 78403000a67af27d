/*
 * Applies the user-data node's commands to the shared service model. HandleCommand answers seven
 * tag-list request codes: it reads each request's id and block through ReadBlockRequest and
 * replies with AnswerBlock under the ready code. Every other code goes to HandleMessage, which
 * updates notes, ratings and tags in the model and logs each change on the console. Messages get
 * no reply; a block that does not decode, or a change the model refuses, goes to Refuse instead.
 * The font-tags request is answered with one block per tagged font, and every other tag request
 * with the model's whole tag list.
 */
#include "console.h"
#include "managernodes.h"
#include "platform/platform.h"
#include "utils/endian.h"
#include "utils/serialization.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

namespace fb = featureblocks;
using TNode = TUserdataManagerProtocol;

TUserDataManagerServiceNode::TUserDataManagerServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel)
    : TServiceFeatureNode(u"userdatamanager", TNode::kNodeSignature, aRouter, aModel) {}

void TUserDataManagerServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  const uint32_t code = aCommand->CommandSig();
  // Only these seven codes are block requests that get an answer. Anything else, the message codes
  // included, falls to HandleMessage.
  if (code != TNode::kTagListCode && code != TNode::kFontTagListCode && code != TNode::kTagRequestDCode &&
      code != TNode::kTagRequestRCode && code != TNode::kListCLUNCode && code != TNode::kTagRequestNCode &&
      code != TNode::kTagRequestMCode) {
    return HandleMessage(aCommand);
  }
  uint32_t id = 0;
  RawByteString block;
  // A request whose id and block do not read returns here with nothing sent from this method.
  if (!ReadBlockRequest(aCommand, id, block)) return;
  if (code == TNode::kFontTagListCode) {
    // A list of font-tags blocks, one per font that has tags.
    const auto fonts = fModel.FontTags();
    Say("connection %u: tags per font (%u fonts)", aCommand->SourceCID(), static_cast<uint32_t>(fonts.size()));
    return AnswerBlock(TNode::kReadyCode, aCommand, id, fb::EncodeFontTagsList(fonts));
  }
  // Each remaining code (the D, R, N and M tag requests and the CLUN list) gets the same full tag
  // list; only the signature text in the log line differs.
  Say("connection %u: tag list (%s)", aCommand->SourceCID(), SignatureText(code));
  AnswerBlock(TNode::kReadyCode, aCommand, id, fb::EncodeTags(fModel.Tags()));
}

void TUserDataManagerServiceNode::HandleMessage(TZVFMSCommand* aCommand) {
  const uint32_t code = aCommand->CommandSig();
  const uint32_t cid = aCommand->SourceCID();
  // The payload is copied into one string, so the block decoders and the size check below read the
  // same bytes.
  const RawByteString block(reinterpret_cast<const char*>(aCommand->Data()), aCommand->DataSize());
  if (code == TNode::kNotesCode) {
    fb::TFontNote note;
    if (!DecodeBlock(block, fb::DecodeFontNote, note)) return Refuse(aCommand, "note block does not decode");
    if (TRefusal refused = fModel.SetNote(note.fFonts, note.fNote); !refused.empty()) return Refuse(aCommand, refused.c_str());
    Say("connection %u: note for %u font(s): \"%s\"", cid, static_cast<uint32_t>(note.fFonts.size()),
        platform::Utf16ToUtf8(note.fNote));
  } else if (code == TNode::kRatingCode) {
    // A rating payload holds the font id as little-endian 32 bits at offset 0 and a signed rating
    // at offset 4. For example, 07 00 00 00 FE FF FF FF reads as font 7 rated -2. Bytes past the
    // eighth are ignored.
    if (block.size() < 8) return Refuse(aCommand, "shorter than a rating");
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    const uint32_t font = LoadLE32(bytes);
    const int32_t rating = static_cast<int32_t>(LoadLE32(bytes + 4));
    if (TRefusal refused = fModel.SetRating(font, rating); !refused.empty()) return Refuse(aCommand, refused.c_str());
    Say("connection %u: font %u rated %d", cid, font, rating);
  } else if (code == TNode::kRatingsCode) {
    std::vector<uint32_t> fonts;
    if (!DecodeBlock(block, fb::DecodeFontIds, fonts)) return Refuse(aCommand, "rating block does not decode");
    for (uint32_t font : fonts) {
      // Clearing a rating sets it to 0, one font at a time. The first refusal ends the loop, so
      // fonts cleared before it stay cleared and no summary line is logged.
      if (TRefusal refused = fModel.SetRating(font, 0); !refused.empty()) return Refuse(aCommand, refused.c_str());
    }
    Say("connection %u: ratings of %u font(s) cleared", cid, static_cast<uint32_t>(fonts.size()));
  } else if (code == TNode::kRandomRatingsCode) {
    Say("connection %u: random ratings asked (nothing to do)", cid);
  } else if (code == TNode::kTagsCode || code == TNode::kAddTagsCode || code == TNode::kRemoveTagsCode ||
             code == TNode::kSetTagsByIdCode || code == TNode::kAddTagsByIdCode || code == TNode::kDelTagsByIdCode) {
    fb::TFontTags tags;
    if (!DecodeBlock(block, fb::DecodeFontTags, tags)) return Refuse(aCommand, "tag block does not decode");
    // The name-based and by-id codes map onto the same three changes: the two set codes replace,
    // the two add codes add, and the rest (remove and del-by-id) remove.
    const TServiceModel::TTagChange change =
        (code == TNode::kTagsCode || code == TNode::kSetTagsByIdCode)       ? TServiceModel::TTagChange::tcSet
        : (code == TNode::kAddTagsCode || code == TNode::kAddTagsByIdCode) ? TServiceModel::TTagChange::tcAdd
                                                                            : TServiceModel::TTagChange::tcRemove;
    // A message has no answer: a refusal is the service's own to log, and a
    // host checks the fonts before it sends.
    const TRefusal refused = fModel.ChangeTags(tags, change);
    if (!refused.empty()) return Refuse(aCommand, refused.c_str());
    Say("connection %u: %u tag(s) %s on %u font(s)", cid, static_cast<uint32_t>(tags.fTags.size()),
        change == TServiceModel::TTagChange::tcSet   ? "set"
        : change == TServiceModel::TTagChange::tcAdd ? "added"
                                                     : "removed",
        static_cast<uint32_t>(tags.fFonts.size()));
  } else if (code == TNode::kExportCode || code == TNode::kImportCode) {
    // Export and import payloads are only measured for the log; the model is not touched.
    Say("connection %u: user data %s asked (%u bytes; not kept)", cid, code == TNode::kExportCode ? "export" : "import",
        static_cast<uint32_t>(block.size()));
  } else {
    UnknownCommand(aCommand);
  }
}

}  // namespace zvfmsd
