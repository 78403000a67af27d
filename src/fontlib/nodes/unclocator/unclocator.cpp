/*
 * Bridges the service's UNC locating commands to a TUNCLocatorProvider. HandleCommand parses each
 * index, abort or grab request and hands it to the provider, which does the work. Results come
 * back through two callbacks: the provider's index-data callback goes into SendIndexData, and each
 * grab request's completion goes into SendGrabReply. Both callbacks hold a raw this, so the
 * provider is created in the constructor and released before anything else in the destructor.
 */
#include "fontlib/nodes/unclocator/unclocator.h"

#include "fontlib/unclocator/wire.h"
#include "utils/endian.h"
#include "zvfmsapi/commands.h"

namespace {
const TClientNodeRegistration<TFontLibUNCLocatorNode> gRegistration;
}  // namespace

TFontLibUNCLocatorNode::TFontLibUNCLocatorNode(TZVFMSCommandRouter* aRouter)
    : TFontLibFeatureNode(u"unclocator", kNodeSignature, aRouter, kOrdered), fModule(std::make_unique<TUNCLocatorProvider>()) {
  // Found-files data from the provider leaves as one index data command per call.
  fModule->SetOnIndexDataReady([this](const RawByteString& aData) { SendIndexData(aData); });
}

TFontLibUNCLocatorNode::~TFontLibUNCLocatorNode() {
  // The indexer and the pool call back into this node: they end first.
  fModule.reset();
}

void TFontLibUNCLocatorNode::Announce() {
  LogInfo("Letting service know that I can support UNC locating");
  // An empty payload: the support announcement carries only its signature.
  auto command = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(0));
  command->SetDestNID(kNodeSignature);
  SendEx(kSupportCode, command.get());
}

void TFontLibUNCLocatorNode::SendIndexData(const RawByteString& aData) {
  auto command = TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(aData.data(), static_cast<uint32_t>(aData.size())));
  command->SetDestNID(kNodeSignature);
  SendEx(kIndexDataCode, command.get());
}

void TFontLibUNCLocatorNode::HandleCommand(TZVFMSCommand* aCommand) {
  switch (aCommand->CommandSig()) {
    // Only logged; the node keeps no state about being chosen.
    case kSupportCode: LogInfo("Service is telling me i'm responsible for UNC locating !"); return;
    case kIndexPathCode:
    // Both index codes share one record layout, and HandleIndexRequest picks folder or file by the
    // signature.
    case kIndexFileCode: return HandleIndexRequest(aCommand);
    case kAbortCode: return HandleAbort(aCommand);
    case kGetResourceCode: return HandleGetResource(aCommand);
    default: return UnknownCommand(aCommand);
  }
}

void TFontLibUNCLocatorNode::HandleIndexRequest(TZVFMSCommand* aCommand) {
  const auto request = ParseIndexRequest(aCommand->Data(), aCommand->DataSize());
  if (!request) {
    LogError("Index request \"%s\" of %u bytes dropped: shorter than its record", SignatureText(aCommand->CommandSig()),
             aCommand->DataSize());
    return;
  }
  // Only a folder index uses the recursive and all-files flags; a single file ignores them.
  if (aCommand->CommandSig() == kIndexPathCode) {
    fModule->IndexDirectory(request->fPath, request->fRecursive, request->fAllFiles, request->fId);
  } else {
    fModule->IndexFile(request->fPath, request->fId);
  }
}

void TFontLibUNCLocatorNode::HandleAbort(TZVFMSCommand* aCommand) {
  // The id is the first four bytes, little-endian; any bytes after them are ignored.
  if (aCommand->DataSize() < 4) {
    LogError("Abort request of %u bytes dropped: shorter than its id", aCommand->DataSize());
    return;
  }
  fModule->AbortDirectory(LoadLE32(aCommand->Data()));
}

void TFontLibUNCLocatorNode::HandleGetResource(TZVFMSCommand* aCommand) {
  const auto parsed = ParseGrabRequest(aCommand->Data(), aCommand->DataSize());
  if (!parsed) {
    LogError("Grab request of %u bytes dropped: its token stream does not fit or decode", aCommand->DataSize());
    return;
  }
  // The request keeps aCommand, so the reply can answer the original command later, and its
  // completion callback routes into SendGrabReply.
  auto request = TManagedRef<TZVFMSUNCLocatorRequest>::Adopt(new TZVFMSUNCLocatorRequest(
      aCommand, parsed->fRequestId, [this](TUNCLocatorGrabberRequest* aRequest) { SendGrabReply(aRequest); }));
  fModule->GetResources(request.get(), parsed->fFile1, parsed->fFile2);
}

void TFontLibUNCLocatorNode::SendGrabReply(TUNCLocatorGrabberRequest* aRequest) {
  // The downcast holds because the only requests given SendGrabReply as their completion are the
  // TZVFMSUNCLocatorRequest objects created in HandleGetResource.
  auto* request = static_cast<TZVFMSUNCLocatorRequest*>(aRequest);
  const auto& file1 = request->fFile1;
  const auto& file2 = request->fFile2;
  // fFile2Present lets the reply tell an absent second file apart from an empty one.
  auto reply = TManagedRef<TZVFMSCommand>::Adopt(BuildGrabReply(request->RequestId(), file1.fData.get(), file1.fSize,
                                                                request->fFile2Present, file2.fData.get(),
                                                                file2.fSize));
  Reply(kGetResourceCode, request->Command(), reply.get());
}
