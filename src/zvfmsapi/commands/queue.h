// Ordered delivery for nodes whose protocol depends on the order of a
// connection's commands: one queue per connection (TZVFMSNodeClient) holding
// the commands in the order the connection's thread read them, and the
// per-node list of those queues (TZVFMSNodeClientList).
//
// Arrival order, not packet-id order: a sender's packet ids run in sequence
// per sending node, not per connection (a service node that talks to several
// clients numbers them all from one counter, and a reconnected client meets a
// counter that did not start again), so a queue waiting for the "next" id
// could wait for ever. The connection's thread is the one place that sees the
// order the commands came in; it queues them there (see the router), and pool
// workers only take them out.
//
// Lock order: the list's lock, then a node client's lock. Commands are handled
// with no queue lock held; at most one worker drains a node client at a time
// (fIsBusy).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "threading/synchronisation.h"
#include "zvfmsapi/commands.h"

// One connection's queue for one node; the object is its own lock. Shared by
// the node's list and the route jobs that will drain it, so a queue that its
// connection's cleanup removed stays whole for a job still holding it.
class TZVFMSNodeClient : public TCriticalSection {
 public:
  explicit TZVFMSNodeClient(uint32_t aClientId);
  // Releases the commands still queued.
  ~TZVFMSNodeClient() override;

  // The caller holds this node client. Appends aPacket (taking a reference).
  void QueuePacket(TZVFMSCommand* aPacket);
  // The caller holds this node client. The oldest queued command, whose
  // reference passes to the caller, or null when none is queued.
  TZVFMSCommand* GetNextCommand();

  uint32_t ClientId() const noexcept { return fClientId; }
  // Guarded by this node client.
  bool IsBusy() const noexcept { return fIsBusy; }
  void SetBusy(bool aBusy) noexcept { fIsBusy = aBusy; }
  size_t QueuedCount() const noexcept { return fQueue.size(); }

 private:
  const uint32_t fClientId;
  bool fIsBusy = false;               // guarded by this node client
  std::deque<TZVFMSCommand*> fQueue;  // guarded by this node client; arrival order, one reference each
};

class TZVFMSNodeClientList : public TCriticalSection {
 public:
  TZVFMSNodeClientList();
  ~TZVFMSNodeClientList() override;

  // The caller holds the list. The newest node client with that id, or null:
  // a client numbers every connection 0, and one that ended may still be
  // listed (until its cleanup) when the one replacing it registers.
  std::shared_ptr<TZVFMSNodeClient> FindClient(uint32_t aClientId);
  // The caller holds the list. FindClient, or a node client registered now
  // when there is none.
  std::shared_ptr<TZVFMSNodeClient> FindOrRegisterClient(uint32_t aClientId);
  void RegisterClient(uint32_t aClientId);
  // Removes the oldest node client with that id (the connection being cleaned
  // up); nothing when there is none. Its commands go with it once no route job
  // holds it any more.
  void UnRegisterClient(uint32_t aClientId);
  size_t Count();

 private:
  std::vector<std::shared_ptr<TZVFMSNodeClient>> fClients;  // guarded by this list; registration order
};
