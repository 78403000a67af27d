/*
 * Tracks which connection is responsible for passing the session's font changes through, and
 * records the snapshots that connections send. HandleCommand routes an announcement to Announced,
 * which either makes the connection responsible or queues it in fAnnouncers. It routes a snapshot
 * to SnapshotArrived, which decodes it and hands it to Record for the console and the optional
 * log. HandleSocketEvent hands responsibility to the first queued announcer when the responsible
 * connection goes. State changes happen under fLock, and commands are pushed only after the lock
 * is released.
 */
#include "fontstatusnode.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "console.h"
#include "platform/platform.h"
#include "utils/endian.h"
#include "utils/safeformat.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/sockets/sockets.h"
#include "zvfmsapi/nodes/nodeprotocols.h"

namespace zvfmsd {

namespace {

using TMonitor = TFontStatusMonitorProtocol;
using fontsnapshot::TFontSnapshot;
using fontsnapshot::TSnapshotFont;

// A name from the wire as one field of a record line: UTF-8, with control
// characters (tabs, line breaks) shown as '?' so a line stays one record.
std::string Field(const std::u16string& aText) {
  // Bytes below 0x20 are replaced one for one. Bytes of multibyte UTF-8 sequences are all 0x80 or
  // above as unsigned char, so non-ASCII names pass unchanged.
  std::string text = platform::Utf16ToUtf8(aText);
  std::replace_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
  return text;
}

std::string FontLine(const TSnapshotFont& aFont) {
  // One tab-separated line per font: the three name fields, then italic, symbol and mono as 0 or
  // 1, then weight, type and Windows type, ended by a line break.
  return SafeFormat("%s\t%s\t%s\t%d\t%d\t%d\t%d\t%u\t%u\n", Field(aFont.fFullName), Field(aFont.fFaceName),
                    Field(aFont.fStyle), aFont.fItalic ? 1 : 0, aFont.fSymbol ? 1 : 0, aFont.fMono ? 1 : 0,
                    aFont.fWeight, aFont.fType, aFont.fWinType);
}

}  // namespace

TFontStatusServiceNode::TFontStatusServiceNode(TZVFMSCommandRouter* aRouter, const std::string& aSnapshotLog)
    : TZVFMSCommandNode(u"fontstatusmonitor", TMonitor::kNodeSignature, true, aRouter) {
  // An empty path leaves fLog null, so Record only prints to the console. A log that cannot be
  // opened is reported and also leaves fLog null, without ending the node.
  if (!aSnapshotLog.empty()) {
    fLog = platform::AppendFileOpen(aSnapshotLog);
    if (fLog == nullptr) ComplainLine("cannot open the snapshot log \"" + aSnapshotLog + "\"");
  }
}

TFontStatusServiceNode::~TFontStatusServiceNode() { platform::AppendFileClose(fLog); }

void TFontStatusServiceNode::HandleCommand(TZVFMSCommand* aCommand) {
  switch (aCommand->CommandSig()) {
    case TMonitor::kPassthroughCode: return Announced(aCommand->SourceCID());
    case TMonitor::kSnapshotCode: return SnapshotArrived(aCommand);
    default: return UnknownCommand(aCommand);
  }
}

void TFontStatusServiceNode::Announced(uint32_t aConnection) {
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    // With a responsible connection already set, the announcer only waits. The find keeps a
    // connection from queuing twice, and keeps the responsible one from queuing behind itself.
    if (fResponsible != 0) {
      if (fResponsible != aConnection &&
          std::find(fAnnouncers.begin(), fAnnouncers.end(), aConnection) == fAnnouncers.end()) {
        fAnnouncers.push_back(aConnection);
      }
      Say("connection %u: can pass font changes through (connection %u is responsible)", aConnection, fResponsible);
      return;
    }
    // Claimed under the lock, so a second announcer handled at the same time is queued instead.
    // The answer and the broadcast request go out after the lock is released.
    fResponsible = aConnection;
  }
  MakeResponsible(aConnection);
}

void TFontStatusServiceNode::MakeResponsible(uint32_t aConnection) {
  Say("connection %u: made responsible for the session's fonts", aConnection);
  // The empty answer tells the connection it is now responsible. The broadcast request follows it;
  // on the first takeover it carries update id 1, since fLastUpdateId starts at 0.
  Push(aConnection, TMonitor::kPassthroughCode, {});
  RequestBroadcast();
}

int32_t TFontStatusServiceNode::RequestBroadcast() {
  uint32_t connection = 0;
  int32_t updateId = 0;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    if (fResponsible == 0) return 0;
    connection = fResponsible;
    // Ids rise by one per request across all responsible connections: a takeover after two
    // broadcasts asks with id 3, not 1.
    updateId = ++fLastUpdateId;
  }
  uint8_t payload[4];
  StoreLE32(payload, static_cast<uint32_t>(updateId));
  Push(connection, TMonitor::kBroadcastCode, RawByteString(reinterpret_cast<const char*>(payload), 4));
  Say("connection %u: asked to broadcast the font change, update id %d", connection, updateId);
  return updateId;
}

void TFontStatusServiceNode::Push(uint32_t aConnection, uint32_t aCode, const RawByteString& aPayload) {
  auto command = TManagedRef<TZVFMSCommand>::Adopt(
      TZVFMSCommand::CreateCopyBuffer(aPayload.data(), static_cast<uint32_t>(aPayload.size())));
  command->SetDestCID(aConnection);
  command->SetDestNID(TMonitor::kNodeSignature);
  SendEx(aCode, command.get());
}

void TFontStatusServiceNode::SnapshotArrived(TZVFMSCommand* aCommand) {
  TFontSnapshot snapshot;
  try {
    // Only EReadException is caught. A snapshot that fails that way is dropped with a console
    // line, and nothing is counted for it.
    snapshot = fontsnapshot::DecodeFontSnapshot(aCommand->Data(), aCommand->DataSize());
  } catch (const EReadException& e) {
    Say("connection %u: malformed font snapshot of %u bytes dropped (%s)", aCommand->SourceCID(),
        aCommand->DataSize(), e.what());
    return;
  }
  Record(aCommand->SourceCID(), snapshot);
}

void TFontStatusServiceNode::Record(uint32_t aConnection, const TFontSnapshot& aSnapshot) {
  // The derived values are computed before fLock is taken, so the lock covers only the counter,
  // the console line and the log write.
  const uint32_t families = static_cast<uint32_t>(fontsnapshot::Families(aSnapshot).size());
  const uint32_t hash = fontsnapshot::SnapshotHash(aSnapshot);
  const uint32_t fonts = static_cast<uint32_t>(aSnapshot.fFonts.size());
  std::lock_guard<TCriticalSection> guard(fLock);
  // Numbering is per connection and starts at 1: operator[] creates a missing entry at 0 before
  // the increment.
  const uint32_t number = ++fSnapshots[aConnection];
  Say("connection %u: font snapshot %u, update id %d, %u font(s) in %u families, hash %.8x", aConnection, number,
      aSnapshot.fUpdateId, fonts, families, hash);
  if (fLog == nullptr) return;
  std::string record = SafeFormat("snapshot connection %u number %u update %d fonts %u families %u hash %.8x user %s\n",
                                  aConnection, number, aSnapshot.fUpdateId, fonts, families, hash,
                                  Field(aSnapshot.fUserSid));
  // The whole record is built and written under fLock, which keeps records from different
  // connections from interleaving in the file.
  for (const TSnapshotFont& font : aSnapshot.fFonts) record += FontLine(font);
  record += "end\n";
  if (!platform::AppendFileWrite(fLog, record.data(), record.size())) ComplainLine("cannot write the snapshot log");
}

void TFontStatusServiceNode::HandleSocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType) {
  // Only removal matters. The gone connection leaves the queue, and its snapshot count is dropped.
  if (aEventType != TZVFMSSocketEventType::setRemove) return;
  const uint32_t gone = aSocket->SocketID();
  uint32_t next = 0;
  {
    std::lock_guard<TCriticalSection> guard(fLock);
    fAnnouncers.erase(std::remove(fAnnouncers.begin(), fAnnouncers.end(), gone), fAnnouncers.end());
    fSnapshots.erase(gone);
    if (fResponsible != gone) return;
    fResponsible = 0;
    // The front of the deque is the longest-waiting announcer. With none left, fResponsible stays
    // 0: the next announcer becomes responsible, and until then RequestBroadcast returns 0.
    if (!fAnnouncers.empty()) {
      next = fAnnouncers.front();
      fAnnouncers.pop_front();
      fResponsible = next;
    }
  }
  Say("connection %u: no longer responsible for the session's fonts", gone);
  // MakeResponsible sends commands, so it runs outside fLock.
  if (next != 0) MakeResponsible(next);
}

}  // namespace zvfmsd
