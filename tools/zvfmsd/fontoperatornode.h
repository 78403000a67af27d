// The service's font operator ("OPER"). A connection whose library announces
// "SLOD" can load fonts for the service; the node tells it so ("SLOD" back).
// A host's operation ("PERF") becomes a work queue pushed to such a
// connection (the host's own when it can load, else the last one that
// announced itself), with the operation's names taken as file paths:
//   foLoad, foLoadTemp, foInstall  "QLOD", each file loaded (fifLoad)
//   foUninstall                    "QUNL", each file unloaded (fifUnload)
//   foDeleteFromFS                 "QDEL", each file deleted (fifDeleteFromDisk)
//   foCopyFonts                    "QSAV", names in pairs (source, target): the
//                                  source's bytes written to the target
// When the queue is answered, the host gets "FEED" with the request id, the
// queue's code and the answered work list (its per-item flags and statuses),
// then "PERD" with the number of items that did not do what was asked (0: all
// did). An operation no connection can carry out is completed at once with
// kNoLoader; one the stand-in does not do with kNotSupported; a malformed
// "PERF" is dropped. With a catalogue (--catalogue system), every file a
// client loaded joins it and every file it unloaded leaves it (catalogue.h).
//
// Threads: the router's (ordered per connection). fLoaders and fPending are
// guarded by fLock, never held while a command is sent.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model.h"
#include "threading/synchronisation.h"
#include "zvfmsapi/commands/router.h"
#include "zvfmsapi/nodes/fontoperator.h"

namespace zvfmsd {

class TFontOperatorServiceNode final : public TZVFMSCommandNode {
  ZVF_OBJECT("TFontOperatorServiceNode", EZVFMSRouterException)
 public:
  static constexpr uint32_t kNoLoader = 0xFFFFFFFF;
  static constexpr uint32_t kNotSupported = 0xFFFFFFFE;
  // The largest source file a copy reads.
  static constexpr uint64_t kMaxCopySource = 64ull << 20;

  // aCatalogue: the model that loaded fonts join; null: none (it outlives the node).
  TFontOperatorServiceNode(TZVFMSCommandRouter* aRouter, TServiceModel* aCatalogue);

 protected:
  void HandleCommand(TZVFMSCommand* aCommand) override;
  void HandleSocketEvent(TZVFMSCommandSocket* aSocket, TZVFMSSocketEventType aEventType) override;

 private:
  struct TPending {
    uint32_t fHost = 0;       // connection that asked
    uint32_t fRequestId = 0;  // its request id
    uint32_t fCode = 0;       // the queue's code
    std::vector<TFontOperationFlags> fAsked;  // per item
    std::vector<std::u16string> fPaths;       // per item: the file it works on
    uint32_t fNotSent = 0;    // items that could not even be queued
  };

  void HandlePerform(TZVFMSCommand* aCommand);
  void HandleAnswer(TZVFMSCommand* aCommand);
  void Complete(uint32_t aHost, uint32_t aRequestId, uint32_t aResult);
  void Send(uint32_t aConnection, uint32_t aCode, const RawByteString& aPayload);

  TServiceModel* const fCatalogue;  // its own lock; never called under fLock
  TCriticalSection fLock{"TFontOperatorServiceNode.fLock"};
  std::vector<uint32_t> fLoaders;           // announced connections, latest last; guarded by fLock
  std::map<uint32_t, TPending> fPending;    // by queue id; guarded by fLock
  uint32_t fQueueCounter = 0;               // guarded by fLock
};

}  // namespace zvfmsd
