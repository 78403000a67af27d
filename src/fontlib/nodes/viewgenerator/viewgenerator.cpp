/*
 * Client side of the view generator, where each operation issues one request through the request
 * node and returns its id. Most go through RequestNamed, which builds a fixed-size payload of the
 * id, the name cut to kMaxNameLength, and fields written by an Extra callable. CompileView instead
 * sizes its payload to the source text. Every request records its full name in a
 * TViewRequestDetail. HandleViewReady passes the three blocks of each answer to the request's
 * callback.
 */
#include "fontlib/nodes/viewgenerator/viewgenerator.h"

#include <algorithm>
#include <string_view>

#include "fontlib/nodes/base/wiretext.h"

namespace {
const TClientNodeRegistration<TFontLibViewGeneratorNode> gRegistration;

constexpr TAnswerTexts kViewReadyTexts{"Errm... got a view while not requesting one ?! - Removed from queue ?",
                                       "HandleViewReady callback raised exception! \"%s\"", true};
}  // namespace

TFontLibViewGeneratorNode::TFontLibViewGeneratorNode(TZVFMSCommandRouter* aRouter)
    : TFontLibRequestNode(u"ViewGenerator", kNodeSignature, aRouter) {}

// aName is taken by value so it can be moved into the request's detail; Extra is any callable
// taking the payload pointer.
template <class Extra>
uint32_t TFontLibViewGeneratorNode::RequestNamed(uint32_t aCode, TViewGeneratorReadyCallback aCallback,
                                                 void* aUserData, std::u16string aName, Extra&& aExtra) {
  // A name longer than kMaxNameLength is sent cut to that many units, while the detail keeps all
  // of it.
  const std::u16string_view sent = std::u16string_view(aName).substr(0, kMaxNameLength);
  // sent views aName's buffer, and the move into TViewRequestDetail in the same call can empty it
  // before the payload lambda runs, so the lambda writes from this copy.
  const std::u16string copy(sent);
  return IssueRequest(aCode, kNamedPayloadSize, aCallback, aUserData,
                      [&](uint8_t* aPayload, uint32_t aId) {
                        StoreLE32(aPayload, aId);
                        StoreText(aPayload + 4, copy);  // the zero unit after it is already zero
                        // Extra writes at fixed offsets given by constants, so its fields do not
                        // move with the name's length.
                        aExtra(aPayload);
                      },
                      TViewRequestDetail{std::move(aName)});
}

namespace {
// The Extra for requests that carry nothing beyond the name.
void NoExtra(uint8_t*) {}
}  // namespace

uint32_t ZVF_STDCALL TFontLibViewGeneratorNode::CompileView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                                            const WideChar* aName, const WideChar* aSource) {
  return RequestAtBoundary("TFontLibViewGeneratorNode.CompileView", [&] {
    const std::u16string_view source = BoundaryText(aSource);
    // The limit keeps 2 * length + 10 within uint32_t: the largest allowed length, 2147483642,
    // gives 4294967294.
    if (source.size() > (0xFFFFFFFFu - 10) / 2) RaiseError(std::string("View source too long"));
    const uint32_t length = static_cast<uint32_t>(source.size());
    // The layout is id at 0, length at 4 and the text from 8, with two more bytes after it. For
    // example, a 2-unit source gives a 14-byte payload.
    const uint32_t id = IssueRequest(kCompileCode, 2 * length + 10, aCallback, aUserData,
                                     [&](uint8_t* aPayload, uint32_t aId) {
                                       StoreLE32(aPayload, aId);
                                       StoreLE32(aPayload + 4, length);
                                       StoreText(aPayload + 8, source);
                                     },
                                     TViewRequestDetail{std::u16string(BoundaryText(aName))});
    LogInfo("Requested compile view. RequestId: %d", id);
    return id;
  });
}

uint32_t ZVF_STDCALL TFontLibViewGeneratorNode::DeleteView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                                           const WideChar* aName) {
  return RequestAtBoundary("TFontLibViewGeneratorNode.DeleteView", [&] {
    // The name goes through RequestNamed, so it is cut to kMaxNameLength on the wire.
    const uint32_t id = RequestNamed(kDeleteCode, aCallback, aUserData, std::u16string(BoundaryText(aName)), NoExtra);
    LogInfo("Deleted view. RequestId: %d", id);
    return id;
  });
}

uint32_t ZVF_STDCALL TFontLibViewGeneratorNode::RequestActiveView(TViewGeneratorReadyCallback aCallback,
                                                                  void* aUserData) {
  return RequestAtBoundary("TFontLibViewGeneratorNode.RequestActiveView", [&] {
    // Active, group, view list and resource error requests put a fixed marker in the name field
    // instead of a host-supplied name.
    const uint32_t id = RequestNamed(kActiveCode, aCallback, aUserData, u"%active%", NoExtra);
    LogInfo("Requested active view. RequestId: %d", id);
    return id;
  });
}

uint32_t ZVF_STDCALL TFontLibViewGeneratorNode::RequestGroupView(TViewGeneratorReadyCallback aCallback,
                                                                 void* aUserData, int32_t aGroupId, bool aRecursive) {
  return RequestAtBoundary("TFontLibViewGeneratorNode.RequestGroupView", [&] {
    const uint32_t id = RequestNamed(kGroupCode, aCallback, aUserData, u"%group%", [&](uint8_t* aPayload) {
      // The group id is little-endian, so -1 is stored as FF FF FF FF, and the recursive flag
      // takes one byte, 1 or 0.
      StoreLE32(aPayload + kGroupIdOffset, static_cast<uint32_t>(aGroupId));
      aPayload[kRecursiveOffset] = aRecursive ? 1 : 0;
    });
    LogInfo("Requested group view. GroupId: %d  Recursive: %s  RequestId: %d", aGroupId,
            aRecursive ? "True" : "False", id);
    return id;
  });
}

uint32_t ZVF_STDCALL TFontLibViewGeneratorNode::RequestNamedView(TViewGeneratorReadyCallback aCallback,
                                                                 void* aUserData, const WideChar* aName) {
  return RequestAtBoundary("TFontLibViewGeneratorNode.RequestNamedView", [&] {
    const std::u16string name(BoundaryText(aName));
    const uint32_t id = RequestNamed(kNamedCode, aCallback, aUserData, name, NoExtra);
    LogInfo("Requested named view \"%s\"  RequestId: %d", name, id);
    return id;
  });
}

uint32_t ZVF_STDCALL TFontLibViewGeneratorNode::RequestViewList(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                                                uint8_t aSection) {
  return RequestAtBoundary("TFontLibViewGeneratorNode.RequestViewList", [&] {
    const uint32_t id = RequestNamed(kListCode, aCallback, aUserData, u"%viewlist%",
                                     [&](uint8_t* aPayload) { aPayload[kSectionOffset] = aSection; });
    LogInfo("Requested view list. Section: %d  RequestId: %d", aSection, id);
    return id;
  });
}

uint32_t ZVF_STDCALL TFontLibViewGeneratorNode::RequestViewSource(TViewGeneratorReadyCallback aCallback,
                                                                  void* aUserData, const WideChar* aName) {
  return RequestAtBoundary("TFontLibViewGeneratorNode.RequestViewSource", [&] {
    const std::u16string name(BoundaryText(aName));
    const uint32_t id = RequestNamed(kSourceCode, aCallback, aUserData, name, NoExtra);
    LogInfo("Requested view source. Name: %s  RequestId: %d", name, id);
    return id;
  });
}

uint32_t ZVF_STDCALL TFontLibViewGeneratorNode::RequestResErrorView(TViewGeneratorReadyCallback aCallback,
                                                                    void* aUserData) {
  return RequestAtBoundary("TFontLibViewGeneratorNode.RequestResErrorView", [&] {
    const uint32_t id = RequestNamed(kResErrorCode, aCallback, aUserData, u"%reserror%", NoExtra);
    LogInfo("Requested resource error view. RequestId: %d", id);
    return id;
  });
}

uint32_t ZVF_STDCALL TFontLibViewGeneratorNode::RenameView(TViewGeneratorReadyCallback aCallback, void* aUserData,
                                                           const WideChar* aOldName, const WideChar* aNewName) {
  return RequestAtBoundary("TFontLibViewGeneratorNode.RenameView", [&] {
    // The old and new names travel in one name field, joined by a newline, as in "A\nB". The cut
    // applies to the joined text, so a long old name can leave the new name partly or wholly off
    // the wire.
    std::u16string name(BoundaryText(aOldName));
    name += u'\n';
    name += BoundaryText(aNewName);
    return RequestNamed(kRenameCode, aCallback, aUserData, std::move(name), NoExtra);
  });
}

void TFontLibViewGeneratorNode::HandleCommand(TZVFMSCommand* aCommand) {
  // Only the ready signature is handled; everything else goes to UnknownCommand.
  if (aCommand->CommandSig() == kReadyCode) {
    HandleViewReady(aCommand);
  } else {
    UnknownCommand(aCommand);
  }
}

void TFontLibViewGeneratorNode::HandleViewReady(TZVFMSCommand* aCommand) {
  // kThreeBlockAnswer makes HandleAnswer split the answer into three blocks before calling this
  // lambda with the matched request.
  HandleAnswer(aCommand, kThreeBlockAnswer, kViewReadyTexts, [](const TRequest& aRequest, const TAnswer& aAnswer) {
    // A request made with a null callback is consumed without notifying anyone.
    if (aRequest.fCallBack == nullptr) return;
    const TAnswerBlock* sets = aAnswer.fBlocks;
    // The argument order is user data, id, the three data pointers, then the three sizes in the
    // same block order.
    aRequest.fCallBack(aRequest.fUserData, aAnswer.fRequestId, sets[0].fData, sets[1].fData, sets[2].fData,
                       sets[0].fSize, sets[1].fSize, sets[2].fSize);
  });
}
