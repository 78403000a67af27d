// The service's "UNCL": it takes a client's offer to locate ("SUNC"), sends
// that client index requests ("IDXP") for folders and grab requests ("GETR")
// for files, and prints what comes back (folders, fonts, .pfm/.pfb pairs,
// sizes, and each grabbed file's size and CRC-32).
//
// What to index or grab comes from a host over a second connection of its
// own, through the stand-in's control codes (tools/zvfmsd/unccontrol.h):
// "XIDX" asks for a folder and is answered by "XPRG" progress lines until the
// indexing cycle closes; "XGET" asks for a file and is answered with the
// locating client's "GETR" reply as it came. Requests go to the connection
// that offered locating last; while none has, they wait for one.
//
// Received packets and replies are untrusted: one that does not decode is
// refused with a console line.
//
// Threads: HandleCommand on the service router's workers, several at once;
// fLock guards every field below it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "threading/synchronisation.h"
#include "types/managedresource.h"
#include "utils/readerwriter.h"
#include "zvfmsapi/commands.h"
#include "zvfmsapi/commands/router.h"

namespace zvfmsd {

class TUNCLocatorServiceNode final : public TZVFMSCommandNode {
  ZVF_OBJECT("TUNCLocatorServiceNode", EZVFMSRouterException)
 public:
  explicit TUNCLocatorServiceNode(TZVFMSCommandRouter* aRouter);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
  // A locating client that goes is forgotten; the index jobs it had end
  // for their controllers (state "no client").
  void HandleSocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType) override;

 private:
  struct TIndexJob {
    uint32_t fController = 0;  // connection that asked
    uint32_t fLocator = 0;     // connection that indexes
    uint32_t fFolders = 0;        // folders listed so far
    uint32_t fFonts = 0;          // fonts found so far
    bool fSeen = false;           // a record of it has arrived
    uint32_t fCycle = 0;          // the locator's cycle that carried it (valid once seen)
    bool fRootListed = false;     // the requested folder itself came listed (ujfScanned)
  };
  struct TGrabJob {
    TManagedRef<TZVFMSCommand> fRequest;  // the controller's "XGET", for the reply
  };

  void HandleIndexData(TZVFMSCommand* aCommand);
  void HandleGrabReply(TZVFMSCommand* aCommand);
  void HandleIndexControl(TZVFMSCommand* aCommand);
  void HandleGrabControl(TZVFMSCommand* aCommand);
  void SendProgress(uint32_t aConnection, uint32_t aLibId, uint32_t aFolders, uint32_t aFonts, uint32_t aState);
  void SendTo(uint32_t aConnection, uint32_t aCode, const RawByteString& aPayload);

  TCriticalSection fLock{"TUNCLocatorServiceNode.fLock"};
  bool fHaveLocator = false;  // a connection offered locating
  uint32_t fLocator = 0;      // the connection that offered last
  uint32_t fNextId = 0x10000;
  std::map<uint32_t, TIndexJob> fIndexJobs;  // by library entry id
  std::map<uint32_t, TGrabJob> fGrabJobs;    // by grab request id
  std::vector<TManagedRef<TZVFMSCommand>> fWaiting;  // control requests made before any offer
};

}  // namespace zvfmsd
