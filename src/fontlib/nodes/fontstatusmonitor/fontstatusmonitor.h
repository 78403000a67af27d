// The font status monitor node ("FSMN"): the host's IFontLibFontStatusMonitor.
// It owns the monitor thread (loadedmonitor.h), created with the node and
// ended before the node goes.
//
// Commands with the service's "FSMN":
//   "SCHG" out, empty: this client can pass font changes through
//   "SCHG" in, any payload: this client is responsible from now on
//   "BRDC" in, exactly 4 bytes (update id): broadcast the font change;
//          a payload of any other size is ignored
//   "LFLS" out: a snapshot, the update id and the font table
//
// Threads: AnnouncePassthrough and WMFontChangeReceived on host threads;
// HandleCommand on router workers, one connection's commands at a time in
// arrival order (ordered delivery: "SCHG" before "BRDC" stays so);
// SendSnapshot on whichever thread took the snapshot.
#pragma once

#include <cstdint>
#include <memory>

#include "fontlib/nodes/base/clientnode.h"
#include "fontlib/nodes/fontstatusmonitor/loadedmonitor.h"
#include "fontlibapi/fontstatusmonitor.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

class TFontLibFontStatusMonitorNode final : public TFontLibFeatureNode<IFontLibFontStatusMonitor>,
                                            private IFontSnapshotSink,
      public TFontStatusMonitorProtocol {
  ZVF_OBJECT("TFontLibFontStatusMonitorNode", EZVFMSRouterException)
  ZVF_LOG_TAG("Nodes.FontStatusMonitor")
 public:
  static constexpr TGUID kGuid = GUID_FONTSTATMONITOR;

  static IInterface* CreateInstance(TZVFMSCommandRouter* aRouter) {
    return CreateInstanceOf<TFontLibFontStatusMonitorNode>(aRouter);
  }
  // The platform's enumeration and broadcast, the monitor's check period
  // (TFontLibLoadedMonitor::CheckPeriod).
  explicit TFontLibFontStatusMonitorNode(TZVFMSCommandRouter* aRouter);
  // aSetup: what the monitor works with (tests).
  TFontLibFontStatusMonitorNode(TZVFMSCommandRouter* aRouter, const TFontLibLoadedMonitor::TSetup& aSetup);
  ~TFontLibFontStatusMonitorNode() override;

  void ZVF_STDCALL AnnouncePassthrough() override;
  void ZVF_STDCALL WMFontChangeReceived() override;

  TFontLibLoadedMonitor& LoadedMonitor() noexcept { return *fLoadedMonitor; }

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;

 private:
  void SendSnapshot(const RawByteString& aPayload) override;

  // Created by the constructor, ended and freed first by the destructor.
  std::unique_ptr<TFontLibLoadedMonitor> fLoadedMonitor;
};
