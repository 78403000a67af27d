// The UNC locator node ("UNCL"): the host's IFontLibUNCLocator. Once
// registered it tells the service it can locate ("SUNC"); then it serves the
// service's requests through its provider: index requests ("IDXP" folders,
// "IDXF" single files, "ABRT" abort), answered by found-files packets
// ("IDXD") from the indexer thread, and grab requests ("GETR"), answered with
// the files' bytes through Reply from a grabber pool worker.
//
// Requests are untrusted: an index record or grab request whose announced
// lengths run past the payload, or whose token stream does not decode, is
// logged and dropped (nothing is queued, nothing answered).
//
// Threads: HandleCommand on router workers, one connection's commands at a
// time in arrival order (ordered delivery: an "ABRT" must meet the "IDXP" it
// follows); "IDXD" leaves
// from the indexer thread, "GETR" replies from pool workers. The provider is
// released in the node's destructor, which stops both before the node goes.
#pragma once

#include <cstdint>
#include <memory>

#include "fontlib/nodes/base/clientnode.h"
#include "fontlib/unclocator/provider.h"
#include "fontlibapi/unclocator.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

class TFontLibUNCLocatorNode final : public TFontLibFeatureNode<IFontLibUNCLocator>,
      public TUNCLocatorProtocol {
  ZVF_OBJECT("TFontLibUNCLocatorNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.UNCLocator")
 public:
  static constexpr TGUID kGuid = GUID_UNCLOCATOR;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) {
    return CreateInstanceOf<TFontLibUNCLocatorNode>(aRouter);
  }
  explicit TFontLibUNCLocatorNode(TZVFMSCommandRouter* aRouter);
  ~TFontLibUNCLocatorNode() override;

  TUNCLocatorProvider& Provider() noexcept { return *fModule; }

 protected:
  // "SUNC", once registered, so the service's first request finds the node.
  void Announce() override;
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  void SendIndexData(const RawByteString& aData);
  void HandleIndexRequest(TZVFMSCommand* aCommand);
  void HandleAbort(TZVFMSCommand* aCommand);
  void HandleGetResource(TZVFMSCommand* aCommand);
  void SendGrabReply(TUNCLocatorGrabberRequest* aRequest);

  std::unique_ptr<TUNCLocatorProvider> fModule;  // set by the constructor, released first by the destructor
};
