// The common part of the service's request/answer feature nodes: each reads
// a client's request, works on the shared model and answers with its answer
// code and the request's id. Requests are untrusted: a payload that does not
// hold what its layout announces is refused with a console line and no
// answer. Commands of one connection are taken in the order they were sent,
// so a list asked after a change sees the change.
#pragma once

#include <cstdint>
#include <string>

#include "model.h"
#include "utils/readerwriter.h"
#include "zvfmsapi/commands/router.h"

namespace zvfmsd {

class TServiceFeatureNode : public TZVFMSCommandNode {
  ZVF_OBJECT("TServiceFeatureNode", EZVFMSRouterException)
 protected:
  TServiceFeatureNode(std::u16string aName, uint32_t aNodeID, TZVFMSCommandRouter* aRouter, TServiceModel& aModel)
      : TZVFMSCommandNode(std::move(aName), aNodeID, true, aRouter), fModel(aModel) {}

  // The request layout "id, n, n bytes, one zero byte": false (and a console
  // line) when the payload is shorter than n announces.
  bool ReadBlockRequest(TZVFMSCommand* aCommand, uint32_t& aId, RawByteString& aData);
  // Answers aRequest with "id, n, n bytes" under aCode.
  void AnswerBlock(uint32_t aCode, TZVFMSCommand* aRequest, uint32_t aId, const RawByteString& aData);
  // Answers aRequest with aPayload as it is.
  void AnswerRaw(uint32_t aCode, TZVFMSCommand* aRequest, const RawByteString& aPayload);
  // A console line for a request that does not follow its layout.
  void Refuse(TZVFMSCommand* aCommand, const char* aWhy);

  TServiceModel& fModel;
};

// A block decoded with featureblocks; false (and a console line) when it does
// not follow its layout.
template <class T, class Decode>
bool DecodeBlock(const RawByteString& aBlock, Decode aDecode, T& aOut) {
  try {
    aOut = aDecode(aBlock);
    return true;
  } catch (const EReadException&) {
    return false;
  }
}

}  // namespace zvfmsd
