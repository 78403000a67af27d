/*
 * Answers view-generator requests from the shared service model. Every reply goes through Answer,
 * which writes a 16-byte header (request id, the sizes of the two sets, a zero word) and then the
 * two encoded sets. A compile request carries an id, a text length and UTF-16 text. Every other
 * known request shares a fixed-size named payload, whose id and zero-terminated name are read once
 * before the code picks the branch. The active, resource-error, group and list views ignore the
 * name; source, delete, rename and named views use it.
 */
#include "viewgeneratornode.h"

#include <string>

#include "console.h"
#include "platform/platform.h"
#include "utils/endian.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

namespace {

using TNode = TViewGeneratorProtocol;
using featureblocks::EncodeFonts;
using featureblocks::EncodeText;
using featureblocks::EncodeTexts;

// The zero-terminated name of a named payload (at most its 129 code units).
std::u16string NameAt(const uint8_t* aPayload) {
  std::u16string name;
  // The name starts after the 4-byte id and is cut at the first zero unit or after kMaxNameLength
  // units, whichever comes first. A full field therefore needs no terminator.
  for (size_t i = 0; i < TNode::kMaxNameLength; ++i) {
    const char16_t unit = LoadLE16(aPayload + 4 + 2 * i);
    if (unit == 0) break;
    name += unit;
  }
  return name;
}

std::string Utf8(const std::u16string& aText) { return platform::Utf16ToUtf8(aText); }

}  // namespace

TViewGeneratorServiceNode::TViewGeneratorServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel)
    : TServiceFeatureNode(u"ViewGenerator", TNode::kNodeSignature, aRouter, aModel) {}

void TViewGeneratorServiceNode::Answer(TZVFMSCommand* aRequest, uint32_t aId, const RawByteString& aSet1,
                                       const RawByteString& aSet2) {
  // For example, sets of 40 and 12 bytes give a header of id, 40, 12, 0 and a 68-byte payload.
  RawByteString payload(16, '\0');
  auto* head = reinterpret_cast<uint8_t*>(payload.data());
  StoreLE32(head, aId);
  StoreLE32(head + 4, static_cast<uint32_t>(aSet1.size()));
  StoreLE32(head + 8, static_cast<uint32_t>(aSet2.size()));
  StoreLE32(head + 12, 0);
  payload += aSet1;
  payload += aSet2;
  AnswerRaw(TNode::kReadyCode, aRequest, payload);
}

void TViewGeneratorServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  const uint32_t code = aCommand->CommandSig();
  const uint8_t* data = aCommand->Data();
  const uint32_t size = aCommand->DataSize();
  const uint32_t cid = aCommand->SourceCID();

  if (code == TNode::kCompileCode) {
    // A compile payload holds the id at offset 0, the length in code units at 4, and the text from
    // 8. The next check needs at least 10 + 2 × length bytes, so a length of 3 needs 16. Widening
    // to 64 bits keeps a huge length from wrapping past the check.
    if (size < 10) return Refuse(aCommand, "shorter than its fixed part");
    const uint32_t length = LoadLE32(data + 4);
    if (static_cast<uint64_t>(length) * 2 + 10 > size) return Refuse(aCommand, "announces more text than it carries");
    std::u16string source;
    for (uint32_t i = 0; i < length; ++i) source += static_cast<char16_t>(LoadLE16(data + 8 + 2 * i));
    // The request carries no name: the view is named after its source.
    if (!fModel.CompileView(source, source)) return Refuse(aCommand, "the service cannot keep the view");
    std::vector<featureblocks::TFontInfo> fonts;
    // The font list comes from looking the new view up by its name, which is its source text;
    // whether that lookup found it is not checked.
    fModel.NamedView(source, fonts);
    Say("connection %u: view \"%s\" compiled (%u fonts)", cid, Utf8(source), static_cast<uint32_t>(fonts.size()));
    // The reply's id is the payload's first word, read only now.
    return Answer(aCommand, LoadLE32(data), EncodeFonts(fonts), EncodeText(source));
  }

  if (code != TNode::kDeleteCode && code != TNode::kActiveCode && code != TNode::kGroupCode &&
      code != TNode::kNamedCode && code != TNode::kListCode && code != TNode::kSourceCode &&
      code != TNode::kResErrorCode && code != TNode::kRenameCode) {
    return UnknownCommand(aCommand);
  }
  // Every remaining code needs the whole named payload, even the views that ignore the name, so a
  // short active-view request is refused too.
  if (size < TNode::kNamedPayloadSize) return Refuse(aCommand, "shorter than the named payload");
  const uint32_t id = LoadLE32(data);
  const std::u16string name = NameAt(data);

  if (code == TNode::kActiveCode) {
    Say("connection %u: active view", cid);
    return Answer(aCommand, id, EncodeFonts(fModel.ActiveFonts()), EncodeText(u"Active"));
  }
  if (code == TNode::kResErrorCode) {
    Say("connection %u: resource error view", cid);
    return Answer(aCommand, id, EncodeFonts(fModel.ResErrorFonts()), EncodeText(u"Resource errors"));
  }
  if (code == TNode::kGroupCode) {
    // The group id is read as signed, and any nonzero byte at the recursive offset means
    // recursive.
    const int32_t group = static_cast<int32_t>(LoadLE32(data + TNode::kGroupIdOffset));
    const bool recursive = data[TNode::kRecursiveOffset] != 0;
    Say("connection %u: group view %d%s", cid, group, recursive ? " (recursive)" : "");
    return Answer(aCommand, id, EncodeFonts(fModel.GroupFonts(group, recursive)), EncodeText(u"%group%"));
  }
  if (code == TNode::kListCode) {
    const uint8_t section = data[TNode::kSectionOffset];
    Say("connection %u: view list of section %u", cid, section);
    return Answer(aCommand, id, EncodeTexts(fModel.ViewNames(section)), EncodeText(u"%viewlist%"));
  }
  if (code == TNode::kSourceCode) {
    const auto source = fModel.ViewSource(name);
    Say("connection %u: source of view \"%s\"%s", cid, Utf8(name), source ? "" : " (none)");
    // A view with no source is still answered, with an empty first set instead of a refusal.
    return Answer(aCommand, id, source ? EncodeText(*source) : RawByteString(), EncodeText(name));
  }
  if (code == TNode::kDeleteCode) {
    const bool deleted = fModel.DeleteView(name);
    Say("connection %u: view \"%s\" %s", cid, Utf8(name), deleted ? "deleted" : "not found");
    // The reply is the same whether or not the view existed; only the console line tells the two
    // apart.
    return Answer(aCommand, id, RawByteString(), EncodeText(name));
  }
  if (code == TNode::kRenameCode) {
    // Both names travel in the one name field, split at the first newline: "Old\nNew" gives "Old"
    // and "New". Without a newline, the new name is empty. The reply carries the new name on
    // success and the old one otherwise.
    const size_t split = name.find(u'\n');
    const std::u16string from = name.substr(0, split);
    const std::u16string to = split == std::u16string::npos ? std::u16string() : name.substr(split + 1);
    const bool renamed = fModel.RenameView(from, to);
    Say("connection %u: view \"%s\" %s \"%s\"", cid, Utf8(from), renamed ? "renamed to" : "not renamed to", Utf8(to));
    return Answer(aCommand, id, RawByteString(), EncodeText(renamed ? to : from));
  }
  // A named view.
  if (name == u"e2e:never") return;
  std::vector<featureblocks::TFontInfo> fonts;
  const bool known = fModel.NamedView(name, fonts);
  Say("connection %u: named view \"%s\"%s", cid, Utf8(name), known ? "" : " (unknown)");
  // An unknown name is still answered, with the font list as NamedView left it.
  Answer(aCommand, id, EncodeFonts(fonts), EncodeText(name));
  // This name gets a second, identical reply.
  if (name == u"e2e:twice") Answer(aCommand, id, EncodeFonts(fonts), EncodeText(name));
}

}  // namespace zvfmsd
