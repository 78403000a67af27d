/*
 * Helpers shared by the service's feature nodes for requests laid out as a little-endian id, a
 * byte count n and n bytes. ReadBlockRequest checks and unpacks that layout, AnswerBlock builds
 * the same layout for an answer, and AnswerRaw wraps any payload in a new command and replies
 * under the given code. A request whose payload is shorter than it announces goes to Refuse, which
 * writes only a console line.
 */
#include "servicenode.h"

#include "console.h"
#include "faults.h"
#include "utils/endian.h"
#include "zvfmsapi/commands.h"

namespace zvfmsd {

bool TServiceFeatureNode::ReadBlockRequest(TZVFMSCommand* aCommand, uint32_t& aId, RawByteString& aData) {
  const uint32_t size = aCommand->DataSize();
  const uint8_t* data = aCommand->Data();
  if (size < 8) {
    Refuse(aCommand, "shorter than its fixed part");
    return false;
  }
  aId = LoadLE32(data);
  const uint32_t n = LoadLE32(data + 4);
  // Widened to 64 bits so a huge n cannot wrap: n = 0xFFFFFFF9 plus 8 would be 1 in 32 bits and
  // pass the check.
  if (static_cast<uint64_t>(n) + 8 > size) {
    Refuse(aCommand, "announces more data than it carries");
    return false;
  }
  aData.assign(reinterpret_cast<const char*>(data + 8), n);
  return true;
}

void TServiceFeatureNode::AnswerBlock(uint32_t aCode, TZVFMSCommand* aRequest, uint32_t aId, const RawByteString& aData) {
  // Eight zero bytes reserve the header, which is filled in place before the data is appended; id
  // 7 with 3 data bytes gives an 11-byte payload.
  RawByteString payload(8, '\0');
  StoreLE32(reinterpret_cast<uint8_t*>(payload.data()), aId);
  StoreLE32(reinterpret_cast<uint8_t*>(payload.data()) + 4, static_cast<uint32_t>(aData.size()));
  payload += aData;
  AnswerRaw(aCode, aRequest, payload);
}

void TServiceFeatureNode::AnswerRaw(uint32_t aCode, TZVFMSCommand* aRequest, const RawByteString& aPayload) {
  // Called before every answer that goes through here, with this node's id.
  TFaultInjector::Instance().BeforeAnswer(NodeID());
  auto answer = TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
  Reply(aCode, aRequest, answer.get());
}

void TServiceFeatureNode::Refuse(TZVFMSCommand* aCommand, const char* aWhy) {
  Say("connection %u: %s \"%s\" refused: %s", aCommand->SourceCID(), SignatureText(NodeID()),
      SignatureText(aCommand->CommandSig()), aWhy);
}

}  // namespace zvfmsd
