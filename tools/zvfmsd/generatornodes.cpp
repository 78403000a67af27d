#include "generatornodes.h"

#include "console.h"
#include "fontlib/nodes/previewgenerator/previewgenerator.h"
#include "fontlib/nodes/summarygenerator/summarygenerator.h"
#include "utils/endian.h"

namespace zvfmsd {

namespace fb = featureblocks;
using TPreview = TFontLibPreviewGeneratorNode;
using TSummaryNode = TFontLibSummaryGeneratorNode;

TPreviewGeneratorServiceNode::TPreviewGeneratorServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel)
    : TServiceFeatureNode(u"previewgenerator", TPreview::kNodeSignature, aRouter, aModel) {}

void TPreviewGeneratorServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  if (aCommand->CommandSig() != TPreview::kRequestCode) return UnknownCommand(aCommand);
  uint32_t id = 0;
  RawByteString block;
  if (!ReadBlockRequest(aCommand, id, block)) return;
  fb::TPreviewRequest request;
  if (!DecodeBlock(block, fb::DecodePreviewRequest, request)) {
    Say("connection %u: preview request block does not decode", aCommand->SourceCID());
    return AnswerBlock(TPreview::kReadyCode, aCommand, id, RawByteString());
  }
  const fb::TPreviewResult result = fModel.Preview(request);
  Say("connection %u: preview of font %u at %u px", aCommand->SourceCID(), request.fFontId, request.fPixelSize);
  AnswerBlock(TPreview::kReadyCode, aCommand, id, fb::EncodePreviewResult(result));
}

TSummaryGeneratorServiceNode::TSummaryGeneratorServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel)
    : TServiceFeatureNode(u"summarygenerator", TSummaryNode::kNodeSignature, aRouter, aModel) {}

void TSummaryGeneratorServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  if (aCommand->CommandSig() != TSummaryNode::kRequestCode) return UnknownCommand(aCommand);
  // id (4), kind (2), n (4), n bytes, one zero byte.
  const uint8_t* data = aCommand->Data();
  const uint32_t size = aCommand->DataSize();
  if (size < 10) return Refuse(aCommand, "shorter than its fixed part");
  const uint32_t n = LoadLE32(data + 6);
  if (static_cast<uint64_t>(n) + 10 > size) return Refuse(aCommand, "announces more data than it carries");
  const uint16_t kind = LoadLE16(data + 4);
  RawByteString result;
  std::vector<uint32_t> ids;
  if (DecodeBlock(RawByteString(reinterpret_cast<const char*>(data + 10), n), fb::DecodeFontIds, ids) || n == 0) {
    result = fb::EncodeSummary(fModel.Summary(ids));
  }
  Say("connection %u: summary (kind %u) of %u font(s)", aCommand->SourceCID(), kind, static_cast<uint32_t>(ids.size()));
  RawByteString payload(10, '\0');
  auto* head = reinterpret_cast<uint8_t*>(payload.data());
  StoreLE32(head, LoadLE32(data));
  StoreLE16(head + 4, kind);
  StoreLE32(head + 6, static_cast<uint32_t>(result.size()));
  AnswerRaw(TSummaryNode::kReadyCode, aCommand, payload + result);
}

}  // namespace zvfmsd
