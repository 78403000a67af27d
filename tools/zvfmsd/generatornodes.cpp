/*
 * Answers preview and summary requests, preferring the font's file when the model knows one.
 * PreviewFromFile and SummaryFromFile read and parse the file themselves and turn any failure into
 * an error text in the result. Fonts without a file are answered from the model's Preview and
 * Summary. Both handlers reply with kReadyCode: the preview through the block helpers, the summary
 * with its own 10-byte head around the encoded result.
 */
#include "generatornodes.h"

#include "console.h"
#include "fontfile.h"
#include "platform/platform.h"
#include "utils/endian.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

namespace fb = featureblocks;
using TPreview = TPreviewGeneratorProtocol;
using TSummaryNode = TSummaryGeneratorProtocol;

namespace {

// The preview of a font with a file: read and drawn outside the model's lock.
fb::TPreviewResult PreviewFromFile(const fb::TPreviewRequest& aRequest, const fb::TFontInfo& aFont,
                                   const std::string& aFile) {
  fb::TPreviewResult result;
  result.fFontId = aRequest.fFontId;
  // For family "Sans", style "Bold" and text "Hi" this is "Sans Bold: Hi"; an empty style gives
  // "Sans: Hi".
  result.fDescription = aFont.fFamily + (aFont.fStyle.empty() ? u"" : u" " + aFont.fStyle) + u": " + aRequest.fText;
  std::string bytes, error;
  fontfile::TPicture picture;
  // Render runs only after LoadFile succeeded. Whichever step fails sets error, and width, height
  // and PNG stay at their defaults.
  if (fontfile::LoadFile(aFile, bytes, error) &&
      fontfile::Render(bytes, aRequest.fText, aRequest.fPixelSize, aRequest.fWidth, aRequest.fHeight, picture, error)) {
    result.fWidth = picture.width;
    result.fHeight = picture.height;
    result.fPng = std::move(picture.png);
  } else {
    result.fError = platform::Utf8ToUtf16(error);
  }
  return result;
}

fb::TFontFileSummary SummaryFromFile(TServiceModel& aModel, uint32_t aFontId) {
  fb::TFontFileSummary summary;
  summary.fFontId = aFontId;
  fb::TFontInfo font;
  std::string file;
  // An unknown id, or a known font without a file, is answered with an error text and no facts.
  if (!aModel.FontWithFile(aFontId, font, file)) {
    summary.fError = u"unknown font";
    return summary;
  }
  if (file.empty()) {
    summary.fError = u"no font file is known for this font";
    return summary;
  }
  std::string bytes, error;
  fontfile::TFacts facts;
  if (!fontfile::LoadFile(file, bytes, error) || !fontfile::ReadFacts(bytes, facts, error)) {
    summary.fError = platform::Utf8ToUtf16(error);
    return summary;
  }
  summary.fFamily = platform::Utf8ToUtf16(facts.family);
  summary.fStyle = platform::Utf8ToUtf16(facts.style);
  summary.fGlyphs = facts.glyphs;
  summary.fFormat = platform::Utf8ToUtf16(facts.format);
  summary.fVersion = platform::Utf8ToUtf16(facts.version);
  // A file without embedding information reports kEmbeddingUnknown instead of facts.embedding.
  summary.fEmbedding = facts.hasEmbedding ? facts.embedding : fb::kEmbeddingUnknown;
  return summary;
}

}  // namespace

TPreviewGeneratorServiceNode::TPreviewGeneratorServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel)
    : TServiceFeatureNode(u"previewgenerator", TPreview::kNodeSignature, aRouter, aModel) {}

void TPreviewGeneratorServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  if (aCommand->CommandSig() != TPreview::kRequestCode) return UnknownCommand(aCommand);
  uint32_t id = 0;
  RawByteString block;
  if (!ReadBlockRequest(aCommand, id, block)) return;
  fb::TPreviewRequest request;
  // A block that does not decode is still answered, with an empty block, so the request id gets
  // its reply.
  if (!DecodeBlock(block, fb::DecodePreviewRequest, request)) {
    Say("connection %u: preview request block does not decode", aCommand->SourceCID());
    return AnswerBlock(TPreview::kReadyCode, aCommand, id, RawByteString());
  }
  fb::TFontInfo font;
  std::string file;
  // The file is used only when the font is known and its file is non-empty. Unknown fonts and
  // fonts without a file go to the model's Preview.
  const fb::TPreviewResult result = fModel.FontWithFile(request.fFontId, font, file) && !file.empty()
                                        ? PreviewFromFile(request, font, file)
                                        : fModel.Preview(request);
  // The error, when there is one, is appended after a colon.
  Say("connection %u: preview of font %u at %u px%s%s", aCommand->SourceCID(), request.fFontId, request.fPixelSize,
      result.fError.empty() ? "" : ": ", result.fError);
  AnswerBlock(TPreview::kReadyCode, aCommand, id, fb::EncodePreviewResult(result));
}

TSummaryGeneratorServiceNode::TSummaryGeneratorServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel)
    : TServiceFeatureNode(u"summarygenerator", TSummaryNode::kNodeSignature, aRouter, aModel) {}

void TSummaryGeneratorServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  if (aCommand->CommandSig() != TSummaryNode::kRequestCode) return UnknownCommand(aCommand);
  // id (4), kind (2), n (4), n bytes, one zero byte.
  const uint8_t* data = aCommand->Data();
  const uint32_t size = aCommand->DataSize();
  // The fixed part is ten bytes: id, kind and n.
  if (size < 10) return Refuse(aCommand, "shorter than its fixed part");
  const uint32_t n = LoadLE32(data + 6);
  // The sum is taken in 64 bits: with n = 0xFFFFFFF8, a 32-bit n + 10 would wrap to 2 and pass the
  // check.
  if (static_cast<uint64_t>(n) + 10 > size) return Refuse(aCommand, "announces more data than it carries");
  const uint16_t kind = LoadLE16(data + 4);
  RawByteString result;
  std::vector<uint32_t> ids;
  const bool decoded = DecodeBlock(RawByteString(reinterpret_cast<const char*>(data + 10), n), fb::DecodeFontIds, ids);
  // An empty list (n == 0) is answered even if it does not decode. A non-empty list that does not
  // decode leaves result empty, and the answer then gives length 0.
  if (kind == fb::kSummaryFontFile) {
    // One font: the first id (none: an unknown font 0).
    if (decoded || n == 0) result = fb::EncodeFontFileSummary(SummaryFromFile(fModel, ids.empty() ? 0 : ids[0]));
  } else if (decoded || n == 0) {
    // For kinds other than kSummaryFontFile, an empty id list asks for every font.
    result = fb::EncodeSummary(fModel.Summary(ids));
  }
  Say("connection %u: summary (kind %u) of %u font(s)", aCommand->SourceCID(), kind, static_cast<uint32_t>(ids.size()));
  // The head echoes the request's id and kind and gives the result's length: a 20-byte result
  // makes a 30-byte payload.
  RawByteString payload(10, '\0');
  auto* head = reinterpret_cast<uint8_t*>(payload.data());
  StoreLE32(head, LoadLE32(data));
  StoreLE16(head + 4, kind);
  StoreLE32(head + 6, static_cast<uint32_t>(result.size()));
  AnswerRaw(TSummaryNode::kReadyCode, aCommand, payload + result);
}

}  // namespace zvfmsd
