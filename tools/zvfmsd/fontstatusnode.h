// The service's font status monitor ("FSMN"). A connection that announces
// it can pass font changes through ("SCHG") is made responsible for the
// session's fonts when no other connection is: the node answers "SCHG" and
// asks for a first broadcast ("BRDC" with update id 1). When the responsible
// connection ends, the longest-waiting announcer still connected takes over.
//
// Every snapshot ("LFLS") that arrives is decoded without trusting it
// (zvfmsapi/nodes/fontsnapshot.h): a malformed one is dropped with a console
// line; a good one is kept as the connection's latest, printed as one line
// and, with --snapshot-log FILE, appended to the file as one record (the
// format is in docs/design.md, "Stand-in service: font status").
//
// Threads: HandleCommand and HandleSocketEvent on the router's threads (the
// node asks for ordered delivery); RequestBroadcast on any thread. The
// fields are guarded by fLock, which is never held while a command is sent.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "platform/appendfile.h"
#include "threading/synchronisation.h"
#include "zvfmsapi/commands/router.h"
#include "zvfmsapi/nodes/fontsnapshot.h"

namespace zvfmsd {

class TFontStatusServiceNode final : public TZVFMSCommandNode {
  ZVF_OBJECT("TFontStatusServiceNode", EZVFMSRouterException)
 public:
  // aSnapshotLog: the file the snapshots are recorded in (UTF-8); empty for none.
  TFontStatusServiceNode(TZVFMSCommandRouter* aRouter, const std::string& aSnapshotLog);
  ~TFontStatusServiceNode() override;

  // Asks the responsible connection to broadcast the font change with the
  // next update id; returns the id, or 0 when no connection is responsible.
  int32_t RequestBroadcast();

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
  void HandleSocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType) override;

 private:
  void Announced(uint32_t aConnection);
  void MakeResponsible(uint32_t aConnection);
  void SnapshotArrived(TZVFMSCommand* aCommand);
  void Push(uint32_t aConnection, uint32_t aCode, const RawByteString& aPayload);
  void Record(uint32_t aConnection, const fontsnapshot::TFontSnapshot& aSnapshot);

  TCriticalSection fLock{"TFontStatusServiceNode.fLock"};
  uint32_t fResponsible = 0;          // connection id, 0: none; guarded by fLock
  std::deque<uint32_t> fAnnouncers;   // waiting to take over, in announcing order; guarded by fLock
  int32_t fLastUpdateId = 0;          // guarded by fLock
  std::map<uint32_t, uint32_t> fSnapshots;  // connection -> snapshots received; guarded by fLock
  platform::AppendFile* fLog = nullptr;     // set by the constructor; writes under fLock
};

}  // namespace zvfmsd
