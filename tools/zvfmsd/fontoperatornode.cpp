/*
 * Runs font operations for hosts by handing them to a loader connection and reporting back. A
 * connection announces with a can-load command that it can load fonts. A host's perform request is
 * turned into a work queue, sent to the host itself if it is a loader, else to the most recently
 * announced loader, and remembered under a fresh queue id. The loader's answer is matched to that
 * record by queue id and checked item by item. Loads and unloads are recorded in the catalogue,
 * and the host gets the raw answer as feedback and then a completion holding the failure count.
 * The loader list, the pending records and the queue counter are shared across threads under
 * fLock.
 */
#include "fontoperatornode.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "catalogue.h"
#include "console.h"
#include "lists/cardinallist.h"
#include "platform/platform.h"
#include "utils/endian.h"
#include "utils/serialization.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/sockets/sockets.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

using TOperator = TFontOperatorProtocol;

namespace {

// A one-column table of strings (the "PERF" name list); empty on any error.
std::vector<std::u16string> ReadNames(const uint8_t* aData, uint32_t aSize) {
  // The table must have exactly one column. A row count whose rows, at 6 bytes each, would exceed
  // the remaining bytes is refused before the loop, so a forged count cannot drive a long loop.
  // Any deserializer exception yields an empty list rather than a partial one.
  std::vector<std::u16string> names;
  try {
    TBinaryDeSerializer reader(aData, aSize, false);
    if (reader.ReadInteger() != 1) return {};
    const int32_t rows = reader.ReadInteger();
    if (rows < 0 || static_cast<int64_t>(rows) * 6 > reader.Remaining()) return {};
    reader.ReadString();  // the column's name
    for (int32_t i = 0; i < rows; ++i) names.push_back(reader.ReadString());
  } catch (const Exception&) {
    return {};
  }
  return names;
}

// The whole file is read before its size is compared with kMaxCopySource, so a larger file is read
// in full and then refused.
bool ReadSource(const std::u16string& aPath, std::vector<uint8_t>& aBytes) {
  std::ifstream in(platform::Utf16ToUtf8(aPath), std::ios::binary);
  if (!in) return false;
  aBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && aBytes.size() <= TFontOperatorServiceNode::kMaxCopySource;
}

}  // namespace

TFontOperatorServiceNode::TFontOperatorServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel* aCatalogue)
    : TZVFMSCommandNode(u"fontoperator", TOperator::kNodeSignature, true, aRouter), fCatalogue(aCatalogue) {}

void TFontOperatorServiceNode::Send(uint32_t aConnection, uint32_t aCode, const RawByteString& aPayload) {
  auto command = TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
  command->SetDestCID(aConnection);
  command->SetDestNID(TOperator::kNodeSignature);
  SendEx(aCode, command.get());
}

void TFontOperatorServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  const uint32_t code = aCommand->CommandSig();
  if (code == TOperator::kCanLoadCode) {
    {
      // Erasing before appending keeps each connection listed once and moves a repeat announcer to
      // the back, where HandlePerform picks its default loader.
      std::lock_guard<TCriticalSection> guard(fLock);
      fLoaders.erase(std::remove(fLoaders.begin(), fLoaders.end(), aCommand->SourceCID()), fLoaders.end());
      fLoaders.push_back(aCommand->SourceCID());
    }
    Say("connection %u: can load fonts", aCommand->SourceCID());
    Send(aCommand->SourceCID(), TOperator::kCanLoadCode, {});
    return;
  }
  if (code == TOperator::kPerformCode) return HandlePerform(aCommand);
  if (code == TOperator::kQueueLoadCode || code == TOperator::kQueueUnloadCode ||
      code == TOperator::kQueueDeleteCode || code == TOperator::kQueueSaveCode) {
    return HandleAnswer(aCommand);
  }
  UnknownCommand(aCommand);
}

void TFontOperatorServiceNode::HandleSocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType) {
  // Only removal events matter: a closed socket is dropped from the loaders so that no work is
  // sent to it.
  if (aEventType != TZVFMSSocketEventType::setRemove) return;
  std::lock_guard<TCriticalSection> guard(fLock);
  fLoaders.erase(std::remove(fLoaders.begin(), fLoaders.end(), aSocket->SocketID()), fLoaders.end());
}

void TFontOperatorServiceNode::Complete(uint32_t aHost, uint32_t aRequestId, uint32_t aResult) {
  // The completion payload is 8 bytes: the request id and then the result, both little-endian.
  RawByteString payload(8, '\0');
  StoreLE32(reinterpret_cast<uint8_t*>(payload.data()), aRequestId);
  StoreLE32(reinterpret_cast<uint8_t*>(payload.data()) + 4, aResult);
  Send(aHost, TOperator::kPerformedCode, payload);
}

void TFontOperatorServiceNode::HandlePerform(TZVFMSCommand* aCommand) {
  const uint8_t* data = aCommand->Data();
  const uint32_t size = aCommand->DataSize();
  // The header is the request id at 0, the operation at 8, the item type at 12 and the data length
  // at 13, with data from 17. The length must fit within size - 18, so ReadNames never reads past
  // the command.
  if (size < 18 || LoadLE32(data + 13) > size - 18) {
    Say("connection %u: malformed \"PERF\" of %u bytes dropped", aCommand->SourceCID(), size);
    return;
  }
  const uint32_t host = aCommand->SourceCID();
  const uint32_t requestId = LoadLE32(data);
  const uint32_t operation = LoadLE32(data + 8);
  const uint8_t itemType = data[12];
  const std::vector<std::u16string> names =
      itemType == dtPostScriptNames ? ReadNames(data + 17, LoadLE32(data + 13)) : std::vector<std::u16string>();
  Say("connection %u: operation \"%s\" on %u file(s)", host, FontOperationName(operation),
      static_cast<uint32_t>(names.size()));

  TRemoteFontOpList list;
  TPending pending;
  pending.fHost = host;
  pending.fRequestId = requestId;
  // Item ids count from 1 in list order. fAsked and fPaths grow with the list, so HandleAnswer can
  // match answer items to them by position. The recorded path is the old path, or the new one when
  // there is no old path, as for loads.
  auto add = [&](TFontOperationFlags aFlags, const std::u16string& aOld, const std::u16string& aNew) {
    TRemoteFontOpItem item;
    item.fFontOpId = static_cast<int32_t>(list.fItems.size() + 1);
    item.fOpFlags = aFlags;
    item.fOldPath = aOld;
    item.fNewPath = aNew;
    list.fItems.push_back(std::move(item));
    pending.fAsked.push_back(aFlags);
    pending.fPaths.push_back(aOld.empty() ? aNew : aOld);
  };
  switch (operation) {
    case foLoad:
    case foLoadTemp:
    case foInstall:
      pending.fCode = TOperator::kQueueLoadCode;
      for (const auto& name : names) add(FlagBit(fifLoad), u"", name);
      break;
    case foUninstall:
      pending.fCode = TOperator::kQueueUnloadCode;
      for (const auto& name : names) add(FlagBit(fifUnload), name, u"");
      break;
    case foDeleteFromFS:
      pending.fCode = TOperator::kQueueDeleteCode;
      for (const auto& name : names) add(FlagBit(fifDeleteFromDisk), name, u"");
      break;
    case foCopyFonts:
      pending.fCode = TOperator::kQueueSaveCode;
      // Names come in pairs of source and destination, and a trailing unpaired name is ignored. An
      // unreadable or oversized source is not sent and is counted in fNotSent, so it still counts
      // as a failure.
      for (size_t i = 0; i + 1 < names.size(); i += 2) {
        std::vector<uint8_t> bytes;
        if (!ReadSource(names[i], bytes)) {
          ++pending.fNotSent;
          continue;
        }
        add(FlagBit(fifSaveResource), names[i], u"");
        list.fItems.back().fPath1 = names[i + 1];
        list.fItems.back().fBlob1 = std::move(bytes);
      }
      break;
    default:
      // An unknown operation is completed at once and nothing is queued.
      Complete(host, requestId, kNotSupported);
      return;
  }
  uint32_t loader = 0;
  uint32_t queueId = 0;
  bool found = false;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    if (std::find(fLoaders.begin(), fLoaders.end(), host) != fLoaders.end()) {
      loader = host;
      found = true;
    } else if (!fLoaders.empty()) {
      loader = fLoaders.back();
      found = true;
    }
    // The pending record is stored under its queue id, while still holding the lock, before the
    // queue is sent, so even a fast answer finds it.
    if (found) {
      queueId = ++fQueueCounter;
      fPending[queueId] = pending;
    }
  }
  if (!found) {
    Complete(host, requestId, kNoLoader);
    return;
  }
  Say("queue %u \"%s\" with %u item(s) pushed to connection %u", queueId, SignatureText(pending.fCode),
      static_cast<uint32_t>(list.fItems.size()), loader);
  Send(loader, pending.fCode, BuildWorkQueue(queueId, list.SerializeWithBlobs(), false));
}

void TFontOperatorServiceNode::HandleAnswer(TZVFMSCommand* aCommand) {
  TWorkQueue queue;
  if (ParseWorkQueue(aCommand->Data(), aCommand->DataSize(), queue) != TWorkQueueCheck::wqOk) {
    Say("connection %u: malformed work-queue answer dropped", aCommand->SourceCID());
    return;
  }
  TPending pending;
  {
    // Taking the record out and erasing it means a second answer for the same queue is reported as
    // unknown.
    std::lock_guard<TCriticalSection> guard(fLock);
    const auto found = fPending.find(queue.fQueueId);
    if (found == fPending.end()) {
      Say("connection %u: answer to unknown queue %u", aCommand->SourceCID(), queue.fQueueId);
      return;
    }
    pending = std::move(found->second);
    fPending.erase(found);
  }
  TRemoteFontOpList list;
  const bool whole = list.DeSerialize(queue.fList, queue.fListSize);
  // Requested items missing from the answer count as failed: 1 unsent source, 5 asked and 3
  // answered gives 1 + 2 = 3 before the per-item checks.
  uint32_t failed = pending.fNotSent + static_cast<uint32_t>(pending.fAsked.size() - std::min(pending.fAsked.size(), list.fItems.size()));
  for (size_t i = 0; i < list.fItems.size() && i < pending.fAsked.size(); ++i) {
    const TRemoteFontOpItem& item = list.fItems[i];
    // A save answers no flags; every other step answers the flag it did.
    const TFontOperationFlags expected =
        pending.fCode == TOperator::kQueueSaveCode ? TFontOperationFlags{0} : pending.fAsked[i];
    // Answer items are matched by position. An item fails unless it is still processing and
    // reports the expected flags.
    if (item.fStatus != ifsProcessing || item.fOpFlags != expected) {
      ++failed;
    } else if (fCatalogue != nullptr && pending.fCode == TOperator::kQueueLoadCode) {
      CatalogueFontLoaded(*fCatalogue, pending.fPaths[i]);
    } else if (fCatalogue != nullptr && pending.fCode == TOperator::kQueueUnloadCode) {
      CatalogueFontUnloaded(*fCatalogue, pending.fPaths[i]);
    }
  }
  Say("queue %u answered%s: %u item(s), %u failed", queue.fQueueId, whole ? "" : " (malformed)",
      static_cast<uint32_t>(list.fItems.size()), failed);
  // The feedback is the request id, the queue code, and then the loader's list bytes exactly as
  // received. It is sent before the completion, which carries the failure count as its result.
  RawByteString feedback(8, '\0');
  StoreLE32(reinterpret_cast<uint8_t*>(feedback.data()), pending.fRequestId);
  StoreLE32(reinterpret_cast<uint8_t*>(feedback.data()) + 4, pending.fCode);
  feedback.append(reinterpret_cast<const char*>(queue.fList), queue.fListSize);
  Send(pending.fHost, TOperator::kFeedbackCode, feedback);
  Complete(pending.fHost, pending.fRequestId, failed);
}

}  // namespace zvfmsd
