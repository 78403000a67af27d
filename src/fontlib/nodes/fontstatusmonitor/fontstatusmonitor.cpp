/*
 * Implements the font status monitor node as a thin layer around its monitor thread. Host calls
 * are wrapped in fontlib::Guarded and handed on to the monitor. Service commands arrive in
 * HandleCommand and become SetActive or WMFontChangeBroadcast on the monitor. Snapshots take the
 * reverse path: the monitor calls SendSnapshot through the private IFontSnapshotSink base, and the
 * node turns the bytes into an "LFLS" command addressed to kNodeSignature.
 */
#include "fontlib/nodes/fontstatusmonitor/fontstatusmonitor.h"

#include "fontlib/boundary.h"
#include "platform/fontresources.h"
#include "utils/endian.h"
#include "zvfmsapi/commands.h"

namespace {

const TClientNodeRegistration<TFontLibFontStatusMonitorNode> gRegistration;

// fEnumerator stays null, so the monitor falls back to platform::FontEnumerate with its set stamp.
// The period is read when the node is built, so a SetCheckPeriodForTests value must be set before
// the node is created.
TFontLibLoadedMonitor::TSetup PlatformSetup() {
  TFontLibLoadedMonitor::TSetup setup;
  setup.fBroadcast = &platform::BroadcastFontChange;
  setup.fPeriodMs = TFontLibLoadedMonitor::CheckPeriod();
  return setup;
}

}  // namespace

TFontLibFontStatusMonitorNode::TFontLibFontStatusMonitorNode(TZVFMSCommandRouter* aRouter)
    : TFontLibFontStatusMonitorNode(aRouter, PlatformSetup()) {}

TFontLibFontStatusMonitorNode::TFontLibFontStatusMonitorNode(TZVFMSCommandRouter* aRouter,
                                                             const TFontLibLoadedMonitor::TSetup& aSetup)
    : TFontLibFeatureNode(u"fontstatusmonitor", kNodeSignature, aRouter, kOrdered),
      fLoadedMonitor(TThreadEx::Create<TFontLibLoadedMonitor>(static_cast<IFontSnapshotSink&>(*this), aSetup)) {}

// The thread sends through this node: it ends before anything else goes.
TFontLibFontStatusMonitorNode::~TFontLibFontStatusMonitorNode() { fLoadedMonitor.reset(); }

void ZVF_STDCALL TFontLibFontStatusMonitorNode::AnnouncePassthrough() {
  fontlib::Guarded("TFontLibFontStatusMonitorNode.AnnouncePassthrough", [&] {
    LogInfo("Letting service know I support WMFontChange passthrough");
    // The command is created with a zero-size payload: this announcement carries no data.
    auto command = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::Create(0));
    command->SetDestNID(kNodeSignature);
    SendEx(kPassthroughCode, command.get());
  });
}

void ZVF_STDCALL TFontLibFontStatusMonitorNode::WMFontChangeReceived() {
  fontlib::Guarded("TFontLibFontStatusMonitorNode.WMFontChangeReceived",
                   [&] { fLoadedMonitor->WMFontChangeReceived(); });
}

// Runs on whichever thread took the snapshot, under the monitor's fEnum lock. The payload is
// copied into the command, so aPayload may go away once SendEx returns.
void TFontLibFontStatusMonitorNode::SendSnapshot(const RawByteString& aPayload) {
  auto command = TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
  command->SetDestNID(kNodeSignature);
  SendEx(kSnapshotCode, command.get());
}

void TFontLibFontStatusMonitorNode::HandleCommand(TZVFMSCommand* aCommand) {
  switch (aCommand->CommandSig()) {
    case kPassthroughCode:
      return fLoadedMonitor->SetActive();
    case kBroadcastCode:
      // The update id is exactly four little-endian bytes. For example, 07 00 00 00 gives id 7.
      // Any other size returns with no broadcast and no update id stored.
      if (aCommand->DataSize() != 4) return;  // not an update id: ignored, as the service expects
      return fLoadedMonitor->WMFontChangeBroadcast(static_cast<int32_t>(LoadLE32(aCommand->Data())));
    default:
      return UnknownCommand(aCommand);
  }
}
