/*
 * Relays UNC locating between control hosts and the client that offered it. A kSupportCode command
 * records that client's connection and replays any control requests that came in before. An index
 * control request becomes a kIndexPathCode command under a fresh id. Found-files packets then
 * update each job's counts and send progress lines to its controller, and a job ends when its
 * cycle closes or its locator's socket goes. A grab control request becomes a kGetResourceCode
 * command; its reply is checked, logged with sizes and CRC-32s, and relayed whole as the reply to
 * the original request. fLock guards the locator, the waiting list, the next id and both job maps,
 * and commands are sent only after it is released.
 */
#include "unclocatornode.h"

#include <string>

#include "console.h"
#include "dirtyaapie/unclocator.h"
#include "fontlib/unclocator/wire.h"
#include "hashing/crc32.h"
#include "platform/platform.h"
#include "unccontrol.h"
#include "utils/endian.h"
#include "utils/serialization.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

namespace {
using TNode = TUNCLocatorProtocol;

std::string U8(const std::u16string& aText) { return platform::Utf16ToUtf8(aText); }

std::string Le32(uint32_t aValue) {
  std::string out(4, '\0');
  StoreLE32(reinterpret_cast<uint8_t*>(out.data()), aValue);
  return out;
}

// Low byte first: u'A' (0x0041) gives the bytes 0x41 then 0x00.
std::string Utf16Bytes(const std::u16string& aText) {
  std::string out;
  out.reserve(aText.size() * 2);
  for (const char16_t c : aText) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// A size and the data block after it; false when the tokens do not hold them.
bool ReadFile(TBinaryDeSerializer& aTokens, uint32_t& aSize, uint32_t& aCrc) {
  aSize = aTokens.ReadCardinal();
  // The size is checked against what remains before the block is allocated, so a bad size cannot
  // allocate more than the reply holds.
  if (aSize > aTokens.Remaining()) return false;
  std::string block(aSize, '\0');
  aTokens.Read(block.data(), static_cast<int64_t>(block.size()));
  aCrc = Crc32(block.data(), block.size());
  return true;
}
}  // namespace

TUNCLocatorServiceNode::TUNCLocatorServiceNode(TZVFMSCommandRouter* aRouter)
    : TZVFMSCommandNode(u"unclocator", TNode::kNodeSignature, true, aRouter) {}

void TUNCLocatorServiceNode::SendTo(uint32_t aConnection, uint32_t aCode, const RawByteString& aPayload) {
  auto command = TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
  command->SetDestCID(aConnection);
  // Progress lines go to the host's control node; everything else goes to the locator protocol's
  // node on that connection.
  command->SetDestNID(aCode == kUNCProgress ? kUNCControlNode : TNode::kNodeSignature);
  SendEx(aCode, command.get());
}

void TUNCLocatorServiceNode::SendProgress(uint32_t aConnection, uint32_t aLibId, uint32_t aFolders, uint32_t aFonts,
                                          uint32_t aState) {
  SendTo(aConnection, kUNCProgress, Le32(aLibId) + Le32(aFolders) + Le32(aFonts) + Le32(aState));
}

void TUNCLocatorServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  const uint32_t cid = aCommand->SourceCID();
  switch (aCommand->CommandSig()) {
    case TNode::kSupportCode: {
      Say("connection %u offers UNC locating", cid);
      // The queued requests are swapped out under the lock and replayed after it is released, each
      // through HandleCommand as if just received, so they now find a locator. A later offer
      // replaces the earlier locator.
      std::vector<TManagedRef<TZVFMSCommand>> waiting;
      {
        std::lock_guard<TCriticalSection> guard(fLock);
        fHaveLocator = true;
        fLocator = cid;
        waiting.swap(fWaiting);
      }
      for (const auto& request : waiting) HandleCommand(request.get());
      return;
    }
    case TNode::kIndexDataCode: return HandleIndexData(aCommand);
    case TNode::kGetResourceCode: return HandleGrabReply(aCommand);
    case kUNCIndexControl: return HandleIndexControl(aCommand);
    case kUNCGrabControl: return HandleGrabControl(aCommand);
    default: return UnknownCommand(aCommand);
  }
}

void TUNCLocatorServiceNode::HandleSocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType) {
  // Only a socket's removal matters here.
  if (aEventType != TZVFMSSocketEventType::setRemove) return;
  const uint32_t gone = aSocket->SocketID();
  std::map<uint32_t, TIndexJob> ended;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    // A locator that goes is forgotten, so later requests wait again. Its jobs are moved out, and
    // each controller gets a final line with state 2 and the counts reached so far.
    if (fHaveLocator && fLocator == gone) fHaveLocator = false;
    for (auto it = fIndexJobs.begin(); it != fIndexJobs.end();) {
      if (it->second.fLocator == gone) {
        ended.insert(*it);
        it = fIndexJobs.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& [id, job] : ended) SendProgress(job.fController, id, job.fFolders, job.fFonts, kUNCStateNoLocator);
}

void TUNCLocatorServiceNode::HandleIndexControl(TZVFMSCommand* aCommand) {
  const uint32_t cid = aCommand->SourceCID();
  const auto request = ParseIndexRequest(aCommand->Data(), aCommand->DataSize());
  // A request too short for its record is only logged; nothing is queued or sent.
  if (!request) return Say("connection %u: index control request refused: shorter than its record", cid);
  uint32_t locator = 0, id = 0;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    if (!fHaveLocator) {
      Say("connection %u: index request waits for a client that offers UNC locating", cid);
      fWaiting.push_back(TManagedRef<TZVFMSCommand>::Share(aCommand));
    } else {
      locator = fLocator;
      // id stays 0 while the request is queued, and the check after the lock uses that to tell the
      // two cases apart.
      id = fNextId++;
      // The job records who asked, to address its progress lines, and which locator runs it, so
      // that locator's departure ends it.
      fIndexJobs[id].fController = cid;
      fIndexJobs[id].fLocator = locator;
    }
  }
  if (id == 0) return;  // waits for an offer
  Say("connection %u: index \"%s\" (%s) as library %u", locator, U8(request->fPath),
      request->fRecursive ? "recursive" : "flat", id);
  // The flags are one byte each, all-files first. The id sent is the job id, which the locator
  // echoes as fLibId in its records.
  const std::string flags{static_cast<char>(request->fAllFiles ? 1 : 0), static_cast<char>(request->fRecursive ? 1 : 0)};
  SendTo(locator, TNode::kIndexPathCode,
         Le32(id) + flags + Le32(static_cast<uint32_t>(request->fPath.size())) + Utf16Bytes(request->fPath));
}

void TUNCLocatorServiceNode::HandleIndexData(TZVFMSCommand* aCommand) {
  const uint32_t cid = aCommand->SourceCID();
  TUNCLocatorPacket packet;
  try {
    // A malformed packet is logged and dropped without touching any job.
    packet = DecodeFoundFilesPacket(aCommand->Data(), aCommand->DataSize());
  } catch (const EReadException& e) {
    return Say("connection %u: found-files packet refused: %s", cid, e.what());
  }
  Say("connection %u: cycle %u packet %u%s", cid, packet.fCycleId, packet.fPacketCounter,
      packet.fLast ? " closes the cycle" : "");
  std::map<uint32_t, uint32_t> touched;  // library id -> controller, for progress lines
  for (const auto& record : packet.fRecords) {
    if (record.fSingleFile) {
      Say("  file request %u in \"%s\": %u font(s)", record.fLibId, U8(record.fPath),
          static_cast<uint32_t>(record.fFiles.size()));
    } else {
      Say("  folder \"%s\" library %u%s: %u font(s)", U8(record.fPath), record.fLibId,
          (record.fFlags & ujfScanned) != 0 ? " (listed)" : "", static_cast<uint32_t>(record.fFiles.size()));
    }
    for (const auto& font : record.fFiles) {
      // Empty entries are skipped; an entry with two files logs both.
      if (font.empty()) continue;
      if (font.size() > 1) {
        Say("    \"%s\" %u bytes + \"%s\" %u bytes", U8(font[0].FileName), font[0].Size, U8(font[1].FileName),
            font[1].Size);
      } else {
        Say("    \"%s\" %u bytes", U8(font[0].FileName), font[0].Size);
      }
    }
    // Single-file records belong to no index job and change no count.
    if (record.fSingleFile) continue;
    std::lock_guard<TCriticalSection> guard(fLock);
    const auto job = fIndexJobs.find(record.fLibId);
    if (job == fIndexJobs.end()) continue;
    // fSeen and fCycle record which cycle last carried the job; closing that cycle ends it.
    job->second.fSeen = true;
    job->second.fCycle = packet.fCycleId;
    // Every record adds its files: two records of 3 and 4 fonts give fFonts 7.
    job->second.fFonts += static_cast<uint32_t>(record.fFiles.size());
    // A folder counts once: the packet that first shows it listed.
    if ((record.fFlags & ujfScanned) != 0 && (record.fFlags & ujfPreCommit) == 0) ++job->second.fFolders;
    // The root counts as listed only when one record carries both flags; this decides between
    // states 1 and 3.
    if ((record.fFlags & (ujfRootFolder | ujfScanned)) == (ujfRootFolder | ujfScanned)) job->second.fRootListed = true;
    // Reports are gathered per library id and sent once, after all records.
    touched[record.fLibId] = job->second.fController;
  }
  std::map<uint32_t, TIndexJob> progress;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    // Jobs are copied under the lock so that sending happens outside it.
    for (const auto& [id, controller] : touched) progress[id] = fIndexJobs[id];
    if (packet.fLast) {
      // The cycle closed: the jobs it carried are done. A job asked for while
      // an earlier cycle was closing is not: its records come in a later one.
      for (auto it = fIndexJobs.begin(); it != fIndexJobs.end();) {
        // A job ends only when its locator is this connection, it has been seen, and its last
        // records came in the cycle that just closed.
        if (it->second.fLocator != cid || !it->second.fSeen || it->second.fCycle != packet.fCycleId) {
          ++it;
          continue;
        }
        // A job that ended without records in this packet still gets its final line.
        if (!progress.count(it->first)) progress[it->first] = it->second;
        it = fIndexJobs.erase(it);
      }
    }
  }
  for (const auto& [id, job] : progress) {
    // A cycle that closed without the requested folder ever coming listed
    // could not list it (missing, not a folder, closed).
    const uint32_t state = !packet.fLast ? kUNCStateRunning : job.fRootListed ? kUNCStateDone : kUNCStateNotListed;
    SendProgress(job.fController, id, job.fFolders, job.fFonts, state);
  }
}

void TUNCLocatorServiceNode::HandleGrabControl(TZVFMSCommand* aCommand) {
  const uint32_t cid = aCommand->SourceCID();
  // The count must fit the remaining bytes at two per code unit: 12 bytes of data allow at most 4
  // units. The check divides instead of multiplying, so a huge count cannot overflow.
  if (aCommand->DataSize() < 4 || LoadLE32(aCommand->Data()) > (aCommand->DataSize() - 4) / 2) {
    return Say("connection %u: grab control request refused: shorter than its path", cid);
  }
  std::u16string path(LoadLE32(aCommand->Data()), u'\0');
  for (size_t i = 0; i < path.size(); ++i) {
    // Each code unit is rebuilt from two bytes, low byte first.
    path[i] = static_cast<char16_t>(aCommand->Data()[4 + 2 * i] | (aCommand->Data()[5 + 2 * i] << 8));
  }
  uint32_t locator = 0, id = 0;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    if (!fHaveLocator) {
      Say("connection %u: grab request waits for a client that offers UNC locating", cid);
      fWaiting.push_back(TManagedRef<TZVFMSCommand>::Share(aCommand));
    } else {
      locator = fLocator;
      id = fNextId++;
      // A shared reference to the original command is kept, so the reply can later be sent as the
      // answer to it.
      fGrabJobs[id].fRequest = TManagedRef<TZVFMSCommand>::Share(aCommand);
    }
  }
  if (id == 0) return;  // waits for an offer
  Say("connection %u: grab \"%s\" as request %u", locator, U8(path), id);
  TBinarySerializer tokens;
  tokens.Write(static_cast<int32_t>(1));
  tokens.Write(path);
  const std::string stream = tokens.AsRawByteString();
  // The payload is the request id, the stream's length, then the stream.
  SendTo(locator, TNode::kGetResourceCode, Le32(id) + Le32(static_cast<uint32_t>(stream.size())) + stream);
}

void TUNCLocatorServiceNode::HandleGrabReply(TZVFMSCommand* aCommand) {
  const uint32_t cid = aCommand->SourceCID();
  const uint8_t* data = aCommand->Data();
  const uint32_t size = aCommand->DataSize();
  // The payload is a 32-bit id, a 32-bit stream length and the stream. Requiring at least 9 bytes
  // keeps size - 9 from wrapping, and the declared length must fit within it.
  if (size < 9 || LoadLE32(data + 4) > size - 9) return Say("connection %u: grab reply refused: shorter than it says", cid);
  const uint32_t id = LoadLE32(data);
  try {
    // The deserializer sees only the stream, not the id and length before it.
    TBinaryDeSerializer tokens(data + 8, LoadLE32(data + 4), false);
    uint32_t size1 = 0, crc1 = 0, size2 = 0, crc2 = 0;
    if (!ReadFile(tokens, size1, crc1)) throw EReadException("file 1 runs past the reply");
    // After file 1, a boolean says whether file 2 follows.
    const bool second = tokens.ReadBoolean();
    if (second && !ReadFile(tokens, size2, crc2)) throw EReadException("file 2 runs past the reply");
    if (second) {
      Say("connection %u: grab %u: file 1 %u bytes (CRC-32 %08X), file 2 %u bytes (CRC-32 %08X)", cid, id, size1,
          crc1, size2, crc2);
    } else {
      Say("connection %u: grab %u: file 1 %u bytes (CRC-32 %08X), no file 2", cid, id, size1, crc1);
    }
  } catch (const EReadException& e) {
    // A refused reply is not relayed.
    return Say("connection %u: grab reply %u refused: %s", cid, id, e.what());
  }
  TManagedRef<TZVFMSCommand> request;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    const auto job = fGrabJobs.find(id);
    // A reply with an unknown id (never asked, or already answered) is dropped.
    if (job == fGrabJobs.end()) return;
    request = job->second.fRequest;
    fGrabJobs.erase(job);
  }
  // The whole payload, id and length included, is relayed unchanged as the reply to the original
  // request.
  auto relay = TManagedRef<TZVFMSCommand>::Adopt(TZVFMSCommand::CreateCopyBuffer(data, size));
  Reply(kUNCGrabControl, request.get(), relay.get());
}

}  // namespace zvfmsd
