/*
 * Four service nodes that turn protocol commands into calls on the shared TMaintenanceModel. Each
 * HandleCommand checks the command code first and hands unknown codes to UnknownCommand. It then
 * reads the request id and block with ReadBlockRequest and stops if that fails. Plug-in changes
 * and scans the model refuses are answered with an encoded refusal. Every other accepted request
 * is answered once with the node's ready code and a list read fresh from the model, so the answer
 * shows the state after the change.
 */
#include "maintenancenodes.h"

#include "console.h"
#include "platform/platform.h"
#include "utils/endian.h"
#include "zvfmsapi/nodes/featureblocks.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

namespace mb = maintenanceblocks;

TPluginManagerServiceNode::TPluginManagerServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel,
                                                     TMaintenanceModel& aMaintenance)
    : TMaintenanceServiceNode(u"pluginmanager", TPluginManagerProtocol::kNodeSignature, aRouter, aModel,
                              aMaintenance) {}

void TPluginManagerServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  using TNode = TPluginManagerProtocol;
  using TAction = TMaintenanceModel::TPluginAction;
  const uint32_t code = aCommand->CommandSig();
  // These defaults also stand for the list code, where the action and word go unused.
  TAction action = TAction::paInstall;
  const char* done = "installed";
  if (code == TNode::kUninstallCode) {
    action = TAction::paUninstall;
    done = "uninstalled";
  } else if (code == TNode::kUpdateCode) {
    action = TAction::paUpdate;
    done = "updated";
  } else if (code != TNode::kInstallCode && code != TNode::kListCode) {
    return UnknownCommand(aCommand);
  }
  uint32_t id = 0;
  RawByteString block;
  // On failure nothing more is sent from here.
  if (!ReadBlockRequest(aCommand, id, block)) return;
  const uint32_t cid = aCommand->SourceCID();
  if (code == TNode::kListCode) {
    Say("connection %u: plug-in list", cid);
  } else {
    // A change the service will not make is answered with its reason in
    // place of the plug-in list (docs/blocks.md, "refusal").
    TRefusal refused = "no plug-in id";
    int32_t plugin = 0;
    if (block.size() >= 4) {
      // The first four bytes are the id, little-endian: bytes 02 00 00 00 give plug-in 2. Any
      // bytes after them are ignored.
      plugin = static_cast<int32_t>(LoadLE32(reinterpret_cast<const uint8_t*>(block.data())));
      refused = fMaintenance.ChangePlugin(plugin, action);
    }
    if (!refused.empty()) {
      Say("connection %u: refused: %s", cid, refused);
      // The model's reason is UTF-8 and is widened to UTF-16 for the refusal block.
      return AnswerBlock(TNode::kReadyCode, aCommand, id, featureblocks::EncodeRefusal(platform::Utf8ToUtf16(refused)));
    }
    Say("connection %u: plug-in %d %s", cid, plugin, done);
  }
  // Read after ChangePlugin, so an install, uninstall or update is already visible in the list.
  AnswerBlock(TNode::kReadyCode, aCommand, id, mb::EncodePlugins(fMaintenance.Plugins()));
}

TCycleManagerServiceNode::TCycleManagerServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel,
                                                   TMaintenanceModel& aMaintenance)
    : TMaintenanceServiceNode(u"cyclemanager", TCycleManagerProtocol::kNodeSignature, aRouter, aModel,
                              aMaintenance) {}

void TCycleManagerServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  using TNode = TCycleManagerProtocol;
  // Only the info request is known; it carries no change.
  if (aCommand->CommandSig() != TNode::kInfoCode) return UnknownCommand(aCommand);
  uint32_t id = 0;
  RawByteString block;
  if (!ReadBlockRequest(aCommand, id, block)) return;
  Say("connection %u: cycle information", aCommand->SourceCID());
  // CycleInfo also asks the font model for its font and active counts.
  AnswerBlock(TNode::kReadyCode, aCommand, id, mb::EncodeCycleInfo(fMaintenance.CycleInfo()));
}

TRegistryFixerServiceNode::TRegistryFixerServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel,
                                                     TMaintenanceModel& aMaintenance)
    : TMaintenanceServiceNode(u"registryfixer", TRegistryFixerProtocol::kNodeSignature, aRouter, aModel, aMaintenance) {}

void TRegistryFixerServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  using TNode = TRegistryFixerProtocol;
  const uint32_t code = aCommand->CommandSig();
  // A scan and a list request differ only in whether Rescan runs first.
  if (code != TNode::kListCode && code != TNode::kScanCode) return UnknownCommand(aCommand);
  uint32_t id = 0;
  RawByteString block;
  if (!ReadBlockRequest(aCommand, id, block)) return;
  if (code == TNode::kScanCode) {
    // A refused scan leaves the count as it was and is answered with the reason in place of the
    // problem list.
    if (const TRefusal refused = fMaintenance.Rescan(); !refused.empty()) {
      Say("connection %u: refused: %s", aCommand->SourceCID(), refused);
      return AnswerBlock(TNode::kReadyCode, aCommand, id, featureblocks::EncodeRefusal(platform::Utf8ToUtf16(refused)));
    }
    Say("connection %u: registry scanned", aCommand->SourceCID());
  } else {
    Say("connection %u: registry problem list", aCommand->SourceCID());
  }
  // Rescan only counts scans, so the list after a scan matches the list before it.
  AnswerBlock(TNode::kReadyCode, aCommand, id, mb::EncodeRegistryIssues(fMaintenance.RegistryIssues()));
}

TIgnoredFontsServiceNode::TIgnoredFontsServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel& aModel,
                                                   TMaintenanceModel& aMaintenance)
    : TMaintenanceServiceNode(u"ignoredfonts", TIgnoredFontsProtocol::kNodeSignature, aRouter, aModel, aMaintenance) {}

void TIgnoredFontsServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  using TNode = TIgnoredFontsProtocol;
  const uint32_t code = aCommand->CommandSig();
  if (code != TNode::kListCode && code != TNode::kUnIgnoreCode) return UnknownCommand(aCommand);
  uint32_t id = 0;
  RawByteString block;
  if (!ReadBlockRequest(aCommand, id, block)) return;
  const uint32_t cid = aCommand->SourceCID();
  if (code == TNode::kUnIgnoreCode) {
    std::vector<uint32_t> fonts;
    // A block that does not decode takes nothing back, but the request is still answered with the
    // list.
    if (!DecodeBlock(block, featureblocks::DecodeFontIds, fonts)) {
      Say("connection %u: ignored font ids do not decode", cid);
    } else {
      // The count covers only ids that were found and whose deletion the store accepted.
      Say("connection %u: %u ignored font(s) taken back", cid, fMaintenance.UnIgnore(fonts));
    }
  } else {
    Say("connection %u: ignored font list", cid);
  }
  // Read after UnIgnore, so fonts taken back are already missing from this list.
  AnswerBlock(TNode::kReadyCode, aCommand, id, mb::EncodeIgnoredFonts(fMaintenance.IgnoredFonts()));
}

}  // namespace zvfmsd
