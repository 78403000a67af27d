/*
 * Implements the plugin manager node. RequestList sends an empty block. Install, uninstall and
 * update all go through PluginRequest, which differs only in the command code it is given. Every
 * kReadyCode answer goes to HandleBlockAnswer with one set of texts.
 */
#include "fontlib/nodes/pluginmanager/pluginmanager.h"

namespace {
const TClientNodeRegistration<TFontLibPluginManagerNode> gRegistration;

// The callback line is the preview generator's text, as the service's peers know it.
constexpr TAnswerTexts kListReadyTexts{"Errm... got a plugin list while not requesting one ?! - Removed from queue ?",
                                       "HandlePreviewReady callback raised exception!", false};
}  // namespace

uint32_t ZVF_STDCALL TFontLibPluginManagerNode::RequestList(TOnPluginManagerListReady aCallback, void* aUserData) {
  return RequestAtBoundary("TFontLibPluginManagerNode.RequestList", [&] {
    LogInfo("IRequestList");
    return IssueBlockRequest(kListCode, aCallback, aUserData, nullptr, 0);
  });
}

// Shared by the three plugin calls. It has no boundary wrapper of its own, so it is only reached
// from inside RequestAtBoundary.
uint32_t TFontLibPluginManagerNode::PluginRequest(uint32_t aCode, int32_t aPluginId,
                                                  TOnPluginManagerListReady aCallback, void* aUserData) {
  uint8_t data[4];
  // The plugin id is sent as four little-endian bytes. For example, id 12 becomes 0C 00 00 00.
  StoreLE32(data, static_cast<uint32_t>(aPluginId));
  return IssueBlockRequest(aCode, aCallback, aUserData, data, sizeof data);
}

uint32_t ZVF_STDCALL TFontLibPluginManagerNode::InstallPlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback,
                                                              void* aUserData) {
  return RequestAtBoundary("TFontLibPluginManagerNode.InstallPlugin", [&] {
    LogInfo("IInstallPlugin");
    // The command code is the only thing that varies among the install, uninstall and update
    // calls.
    return PluginRequest(kInstallCode, aPluginId, aCallback, aUserData);
  });
}

uint32_t ZVF_STDCALL TFontLibPluginManagerNode::UninstallPlugin(int32_t aPluginId,
                                                                TOnPluginManagerListReady aCallback, void* aUserData) {
  return RequestAtBoundary("TFontLibPluginManagerNode.UninstallPlugin", [&] {
    LogInfo("IUnInstallPlugin");
    return PluginRequest(kUninstallCode, aPluginId, aCallback, aUserData);
  });
}

uint32_t ZVF_STDCALL TFontLibPluginManagerNode::UpdatePlugin(int32_t aPluginId, TOnPluginManagerListReady aCallback,
                                                             void* aUserData) {
  return RequestAtBoundary("TFontLibPluginManagerNode.UpdatePlugin", [&] {
    LogInfo("IUpdatePlugin");
    return PluginRequest(kUpdateCode, aPluginId, aCallback, aUserData);
  });
}

void TFontLibPluginManagerNode::HandleCommand(TZVFMSCommand* aCommand) {
  // Any other code goes to UnknownCommand, so no callback runs for it.
  if (aCommand->CommandSig() != kReadyCode) return UnknownCommand(aCommand);
  HandleBlockAnswer(aCommand, kBlockAnswer, kListReadyTexts);
}
