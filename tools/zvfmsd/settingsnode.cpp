#include "settingsnode.h"

#include <mutex>
#include <string>
#include <vector>

#include "console.h"
#include "platform/platform.h"
#include "utils/iobjectex.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/nodes/nodeprotocols.h"
#include "zvfmsapi/packets.h"

namespace zvfmsd {

namespace {

// The codes are the client node's: one home for both ends.
constexpr uint32_t kSettingsNode = TSettingsProtocol::kNodeSignature;
constexpr uint32_t kLoadCode = TSettingsProtocol::kLoadCode;
constexpr uint32_t kChangeCode = TSettingsProtocol::kChangeCode;

std::string Utf8(const std::u16string& aText) { return platform::Utf16ToUtf8(aText); }

void Seed(TServiceSettings& aStore) {
  aStore.WriteBool(u"View", u"Grid", true);
  aStore.WriteInteger(u"View", u"Columns", 4);
  aStore.WriteFloat(u"View", u"Zoom", 1.25);
  aStore.WriteString(u"Preview", u"Text", u"The quick brown fox");
  aStore.WriteInteger(u"Preview", u"Size", 24);
  aStore.WriteString(u"Library", u"Default", u"Main");
  aStore.WriteInt64(u"Library", u"LastSync", 1767225600000LL);
  aStore.ClearDirty();
}

// A command carrying aPayload, for node "SETT" at the far end.
TManagedRef<TZVFMSCommand> MakeCommand(const RawByteString& aPayload) {
  auto command = TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
  command->SetDestNID(kSettingsNode);
  return command;
}

}  // namespace

TSettingsServiceNode::TSettingsServiceNode(TZVFMSCommandRouter* aRouter, TModelStore& aKeeper)
    : TZVFMSCommandNode(u"settings", kSettingsNode, true, aRouter), fKeeper(aKeeper) {
  // The store checked the kept document when it opened: it reads.
  if (const std::optional<RawByteString>& kept = fKeeper.Kept().fSettings) {
    fStore.Deserialize(*kept);
    return;
  }
  Seed(fStore);
  const std::string refused = KeepInStore(fKeeper, [&] { fKeeper.PutSettings(fStore.Serialize()); });
  if (!refused.empty()) throw EStoreError(refused);
}

TSettingsServiceNode::~TSettingsServiceNode() = default;

void TSettingsServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  if (aCommand->CommandSig() == kLoadCode) {
    HandleLoad(aCommand);
  } else if (aCommand->CommandSig() == kChangeCode) {
    HandleChange(aCommand);
  } else {
    UnknownCommand(aCommand);
  }
}

void TSettingsServiceNode::HandleLoad(TZVFMSCommand* aCommand) {
  RawByteString full;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    fLoaders.insert(aCommand->SourceCID());
    full = fStore.Serialize();
  }
  Say("connection %u: settings loaded (%u bytes)", aCommand->SourceCID(), static_cast<uint32_t>(full.size()));
  auto answer = MakeCommand(full);
  Reply(kLoadCode, aCommand, answer.get());
}

void TSettingsServiceNode::HandleChange(TZVFMSCommand* aCommand) {
  const RawByteString delta(reinterpret_cast<const char*>(aCommand->Data()), aCommand->DataSize());
  // Check the whole delta on a scratch store first: a malformed one changes
  // nothing instead of applying its first half.
  TServiceSettings scratch;
  try {
    scratch.DeserializeDirty(delta);
  } catch (const EReadException& e) {
    Say("connection %u: settings change refused: %s", aCommand->SourceCID(), e.Message());
    return;
  }
  for (const auto& section : scratch.Sections()) {
    if (section->fDeleted) {
      Say("connection %u: settings [%s] deleted", aCommand->SourceCID(), Utf8(section->fName));
      continue;
    }
    for (const auto& value : section->fValues) {
      Say("connection %u: settings [%s] %s = %s", aCommand->SourceCID(), Utf8(section->fName), Utf8(value->fName),
          Utf8(value->fValue));
    }
  }

  RawByteString full;
  std::vector<uint32_t> others;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    // The changed document is kept first; the live one changes only after.
    TServiceSettings changed;
    changed.Deserialize(fStore.Serialize());  // our own full form: cannot raise
    changed.DeserializeDirty(delta);          // parsed once already: cannot raise
    changed.ClearDirty();
    full = changed.Serialize();
    const std::string refused = KeepInStore(fKeeper, [&] { fKeeper.PutSettings(full); });
    if (!refused.empty()) {
      Say("connection %u: settings change refused: %s", aCommand->SourceCID(), refused);
      return;
    }
    fStore.SwapContent(changed);
    for (uint32_t id : fLoaders) {
      if (id != aCommand->SourceCID()) others.push_back(id);
    }
  }
  // Outside the lock: routing may block on a connection's queue.
  for (uint32_t id : others) {
    auto push = MakeCommand(full);
    push->SetDestCID(id);
    SendEx(kLoadCode, push.get());
  }
  Say("connection %u: settings change pushed to %u other connection(s)", aCommand->SourceCID(),
      static_cast<uint32_t>(others.size()));
}

}  // namespace zvfmsd
