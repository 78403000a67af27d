// Any bytes as the payload of each answer code, through the real node: the
// first byte picks the node (and its answer code), the rest is the payload.
// Each node has requests 1 and 2 pending, so payloads that name them reach
// the callbacks, which read every byte they are given (an over-read is
// caught by ASan). A node must never call back for an answer that does not
// hold what it announces, and must call at most once per request. The change
// notifier (last pick) takes any bytes as any of its eight notifications: a
// notifier with two values is called only when both are there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "fontlib/nodes/changenotifier/changenotifier.h"
#include "fontlib/nodes/cyclemanager/cyclemanager.h"
#include "fontlib/nodes/groupmanager/groupmanager.h"
#include "fontlib/nodes/ignoredfonts/ignoredfonts.h"
#include "fontlib/nodes/librarymanager/librarymanager.h"
#include "fontlib/nodes/pluginmanager/pluginmanager.h"
#include "fontlib/nodes/previewgenerator/previewgenerator.h"
#include "fontlib/nodes/registryfixer/registryfixer.h"
#include "fontlib/nodes/summarygenerator/summarygenerator.h"
#include "fontlib/nodes/userdatamanager/userdatamanager.h"
#include "fontlib/nodes/viewgenerator/viewgenerator.h"
#include "zvfmsapi/commands.h"

namespace {

struct Seen {
  int calls = 0;
  uint32_t sum = 0;
  size_t payloadSize = 0;
};

void Touch(Seen& aSeen, const uint8_t* aData, uint32_t aSize) {
  if (aSize > aSeen.payloadSize) std::abort();  // a block larger than the whole payload
  for (uint32_t i = 0; i < aSize; ++i) aSeen.sum += aData[i];
}

void ZVF_STDCALL ViewReady(void* aUserData, uint32_t aId, const uint8_t* a1, const uint8_t* a2, const uint8_t* a3,
                           uint32_t s1, uint32_t s2, uint32_t s3) {
  auto& seen = *static_cast<Seen*>(aUserData);
  if (aId != 1 && aId != 2) std::abort();
  ++seen.calls;
  if (static_cast<uint64_t>(s1) + s2 + s3 + 16 > seen.payloadSize) std::abort();
  Touch(seen, a1, s1);
  Touch(seen, a2, s2);
  Touch(seen, a3, s3);
}

void ZVF_STDCALL BlockReady(void* aUserData, uint32_t aId, const uint8_t* aData, uint32_t aSize) {
  auto& seen = *static_cast<Seen*>(aUserData);
  if (aId != 1 && aId != 2) std::abort();
  ++seen.calls;
  Touch(seen, aData, aSize);
}

template <class TNode>
void Run(uint32_t aCode, const std::function<void(TNode*, Seen*)>& aIssue, const uint8_t* aData, size_t aSize) {
  TRef<TNode> node = TZVFMSCommandNode::Create<TNode>(nullptr);
  Seen seen;
  seen.payloadSize = aSize;
  aIssue(node.get(), &seen);
  aIssue(node.get(), &seen);
  auto command = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::CreateCopyBuffer(aData, static_cast<uint32_t>(aSize)));
  command->SetCommandSig(aCode);
  node->DeliverCommand(command.get());
  node->DeliverCommand(command.get());  // the same answer again: at most one call per request
  if (seen.calls > 1) std::abort();
  if (node->PendingCount() + static_cast<size_t>(seen.calls) != 2) std::abort();
}

void ZVF_STDCALL Changed(void* aUserData) { ++static_cast<Seen*>(aUserData)->calls; }
void ZVF_STDCALL ValuesChanged(void* aUserData, uint32_t, uint32_t) {
  auto& seen = *static_cast<Seen*>(aUserData);
  if (seen.payloadSize < 8) std::abort();  // two values read from fewer than 8 bytes
  ++seen.calls;
}
void ZVF_STDCALL DataChanged(void* aUserData, const uint8_t* aData, uint32_t aSize) {
  auto& seen = *static_cast<Seen*>(aUserData);
  if (aSize != seen.payloadSize) std::abort();
  ++seen.calls;
  Touch(seen, aData, aSize);
}

// aData[0] picks one of the eight notifications (or another code), the rest
// is its payload; each kind calls its notifier at most once.
void RunChangeNotifier(const uint8_t* aData, size_t aSize) {
  if (aSize == 0) return;
  const uint32_t codes[] = {TFontLibChangeNotifierNode::kActiveCode,     TFontLibChangeNotifierNode::kLibraryCode,
                            TFontLibChangeNotifierNode::kLibraryManagerCode, TFontLibChangeNotifierNode::kPluginManagerCode,
                            TFontLibChangeNotifierNode::kGroupCode,      TFontLibChangeNotifierNode::kUserDataCode,
                            TFontLibChangeNotifierNode::kRegistryFixerCode, TFontLibChangeNotifierNode::kTagManagerCode,
                            TFontLibChangeNotifierNode::kRegisterCode};
  const uint32_t code = codes[aData[0] % (sizeof codes / sizeof codes[0])];
  TRef<TFontLibChangeNotifierNode> node = TZVFMSCommandNode::Create<TFontLibChangeNotifierNode>(nullptr);
  Seen seen;
  seen.payloadSize = aSize - 1;
  node->SetActiveChangedNotifier(&seen, &Changed);
  node->SetLibraryChangedNotifier(&seen, &Changed);
  node->SetLibraryManagerChangedNotifier(&seen, &Changed);
  node->SetPluginManagerChangedNotifier(&seen, &Changed);
  node->SetGroupChangedNotifier(&seen, &ValuesChanged);
  node->SetUserDataChangedNotifier(&seen, &DataChanged);
  node->SetRegistryFixerChangedNotifier(&seen, &ValuesChanged);
  node->SetTagManagerChangedNotifier(&seen, &Changed);
  auto command = TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(aData + 1, static_cast<uint32_t>(aSize - 1)));
  command->SetCommandSig(code);
  node->DeliverCommand(command.get());
  if (seen.calls > 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize == 0) return 0;
  const uint8_t pick = aData[0] % 11;
  const uint8_t* payload = aData + 1;
  const size_t size = aSize - 1;
  switch (pick) {
    case 0:
      Run<TFontLibViewGeneratorNode>(
          TFontLibViewGeneratorNode::kReadyCode,
          [](TFontLibViewGeneratorNode* n, Seen* s) { n->RequestActiveView(&ViewReady, s); }, payload, size);
      break;
    case 1:
      Run<TFontLibPreviewGeneratorNode>(
          TFontLibPreviewGeneratorNode::kReadyCode,
          [](TFontLibPreviewGeneratorNode* n, Seen* s) { n->RequestPreview(&BlockReady, s, nullptr, 0); }, payload, size);
      break;
    case 2:
      Run<TFontLibSummaryGeneratorNode>(
          TFontLibSummaryGeneratorNode::kReadyCode,
          [](TFontLibSummaryGeneratorNode* n, Seen* s) { n->RequestSummary(&BlockReady, 0, s, nullptr, 0); }, payload,
          size);
      break;
    case 3:
      Run<TFontLibGroupManagerNode>(
          TFontLibGroupManagerNode::kReadyCode,
          [](TFontLibGroupManagerNode* n, Seen* s) { n->RequestList(&BlockReady, s); }, payload, size);
      break;
    case 4:
      Run<TFontLibUserdataManagerNode>(
          TFontLibUserdataManagerNode::kReadyCode,
          [](TFontLibUserdataManagerNode* n, Seen* s) { n->RequestTagList(&BlockReady, s); }, payload, size);
      break;
    case 5:
      Run<TFontLibLibraryManagerNode>(
          TFontLibLibraryManagerNode::kReadyCode,
          [](TFontLibLibraryManagerNode* n, Seen* s) { n->RequestList(&BlockReady, s); }, payload, size);
      break;
    case 6:
      Run<TFontLibPluginManagerNode>(
          TFontLibPluginManagerNode::kReadyCode,
          [](TFontLibPluginManagerNode* n, Seen* s) { n->InstallPlugin(1, &BlockReady, s); }, payload, size);
      break;
    case 7:
      Run<TFontLibCycleManagerNode>(
          TFontLibCycleManagerNode::kReadyCode,
          [](TFontLibCycleManagerNode* n, Seen* s) { n->RequestCycleInfo(&BlockReady, s); }, payload, size);
      break;
    case 8:
      Run<TFontLibRegistryFixer>(
          TFontLibRegistryFixer::kReadyCode,
          [](TFontLibRegistryFixer* n, Seen* s) { n->RescanForIssues(&BlockReady, s); }, payload, size);
      break;
    case 9:
      Run<TFontLibIgnoredFonts>(
          TFontLibIgnoredFonts::kReadyCode,
          [](TFontLibIgnoredFonts* n, Seen* s) { n->RequestList(&BlockReady, s); }, payload, size);
      break;
    default:
      RunChangeNotifier(payload, size);
      break;
  }
  return 0;
}
