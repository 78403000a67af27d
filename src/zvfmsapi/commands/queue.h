// Ordered delivery for nodes that need each connection's commands in the order
// they were sent: one queue per connection (TZVFMSNodeClient) that re-orders
// arriving commands by SourcePID and releases them strictly one after the
// other, and the per-node list of those queues (TZVFMSNodeClientList).
//
// Lock order: the list's lock, then a node client's lock. Commands are handled
// with no queue lock held; at most one worker drains a node client at a time
// (fIsBusy).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "threading/synchronisation.h"
#include "zvfmsapi/commands.h"

// Orders commands by packet id, wrap-aware: the unsigned difference taken as
// a signed 32-bit value.
struct TPacketSorter {
  static int32_t Compare(const TZVFMSCommand* aLeft, const TZVFMSCommand* aRight) noexcept {
    return static_cast<int32_t>(aLeft->SourcePID() - aRight->SourcePID());
  }
};

// One connection's queue; the object is its own lock.
class TZVFMSNodeClient : public TCriticalSection {
 public:
  explicit TZVFMSNodeClient(uint32_t aClientId);
  ~TZVFMSNodeClient() override;

  // The caller holds this node client. Takes a reference on aPacket and keeps
  // the queue sorted by id. A command whose id was already released (at or
  // below the last released id) or is already queued could never be
  // delivered and would block the connection for good: it is dropped
  // instead, with a trace.
  void QueuePacket(TZVFMSCommand* aPacket);
  // The caller holds this node client. The next command in sequence (id =
  // last released + 1), whose reference passes to the caller, or null when it
  // has not arrived yet.
  TZVFMSCommand* GetNextCommand();

  uint32_t ClientId() const noexcept { return fClientId; }
  // Guarded by this node client.
  bool IsBusy() const noexcept { return fIsBusy; }
  void SetBusy(bool aBusy) noexcept { fIsBusy = aBusy; }
  uint32_t LastPacketId() const noexcept { return fLastPacketId; }
  size_t QueuedCount() const noexcept { return fQueue.size(); }

 private:
  const uint32_t fClientId;
  bool fIsBusy = false;                // guarded by this node client
  uint32_t fLastPacketId = 0;          // guarded by this node client
  std::vector<TZVFMSCommand*> fQueue;  // guarded by this node client; one reference each, sorted, ids unique
};

class TZVFMSNodeClientList : public TCriticalSection {
 public:
  TZVFMSNodeClientList();
  ~TZVFMSNodeClientList() override;

  // The caller holds the list. The first node client with that id, or null.
  TZVFMSNodeClient* FindClient(uint32_t aClientId);
  void RegisterClient(uint32_t aClientId);
  // Frees the first node client with that id; nothing when there is none.
  void UnRegisterClient(uint32_t aClientId);
  size_t Count();

 private:
  std::vector<std::unique_ptr<TZVFMSNodeClient>> fClients;  // guarded by this list
};
