/*
 * Keeps per-connection command queues and the list that holds them, each object being its own
 * lock. QueuePacket, GetNextCommand and FindClient require the caller to hold the lock already and
 * check for it; FindOrRegisterClient relies on FindClient's check. RegisterClient,
 * UnRegisterClient and Count take the list's lock themselves.
 */
#include "zvfmsapi/commands/queue.h"

#include <algorithm>

TZVFMSNodeClient::TZVFMSNodeClient(uint32_t aClientId) : TCriticalSection("TZVFMSNodeClient"), fClientId(aClientId) {}

TZVFMSNodeClient::~TZVFMSNodeClient() {
  // One release for each reference QueuePacket took, covering the commands that no worker
  // dequeued.
  for (TZVFMSCommand* command : fQueue) command->_Release();
}

void TZVFMSNodeClient::QueuePacket(TZVFMSCommand* aPacket) {
  Assert(CallerAcquired(), "Client is not aquired!");
  aPacket->_AddRef();
  fQueue.push_back(aPacket);
}

TZVFMSCommand* TZVFMSNodeClient::GetNextCommand() {
  Assert(CallerAcquired(), "Client is not aquired!");
  if (fQueue.empty()) return nullptr;
  TZVFMSCommand* next = fQueue.front();
  // Popped without a release: the reference QueuePacket took passes to the caller.
  fQueue.pop_front();
  return next;
}

TZVFMSNodeClientList::TZVFMSNodeClientList() : TCriticalSection("TZVFMSNodeClientList") {}

TZVFMSNodeClientList::~TZVFMSNodeClientList() = default;

std::shared_ptr<TZVFMSNodeClient> TZVFMSNodeClientList::FindClient(uint32_t aClientId) {
  if (!CallerAcquired()) RaiseError(std::string("FindClient: Caller did not aquire the TZVFMSNodePacketQueue"));
  // Searches from the back, so the newest registration of a repeated id wins.
  for (auto it = fClients.rbegin(); it != fClients.rend(); ++it) {
    if ((*it)->ClientId() == aClientId) return *it;
  }
  return nullptr;
}

std::shared_ptr<TZVFMSNodeClient> TZVFMSNodeClientList::FindOrRegisterClient(uint32_t aClientId) {
  std::shared_ptr<TZVFMSNodeClient> client = FindClient(aClientId);
  if (client) return client;
  LogInfo("[%.8x] Registering client with id [%d]", static_cast<const void*>(this), aClientId);
  client = std::make_shared<TZVFMSNodeClient>(aClientId);
  fClients.push_back(client);
  return client;
}

void TZVFMSNodeClientList::RegisterClient(uint32_t aClientId) {
  LogInfo("[%.8x] Registering client with id [%d]", static_cast<const void*>(this), aClientId);
  // The node client is built before the lock is taken, and no existing id is checked, so a
  // repeated id gets a second entry.
  auto client = std::make_shared<TZVFMSNodeClient>(aClientId);
  std::lock_guard<TCriticalSection> guard(*this);
  fClients.push_back(std::move(client));
}

void TZVFMSNodeClientList::UnRegisterClient(uint32_t aClientId) {
  LogInfo("[%.8x] Unregistering client with id [%d]", static_cast<const void*>(this), aClientId);
  // Declared before the guard, so it is destroyed after the guard unlocks. If it held the last
  // reference, the node client's queued commands are released outside the list's lock.
  std::shared_ptr<TZVFMSNodeClient> gone;  // released after the lock
  std::lock_guard<TCriticalSection> guard(*this);
  const auto it = std::find_if(fClients.begin(), fClients.end(),
                               [aClientId](const auto& client) { return client->ClientId() == aClientId; });
  if (it == fClients.end()) return;
  gone = std::move(*it);
  fClients.erase(it);
}

size_t TZVFMSNodeClientList::Count() {
  std::lock_guard<TCriticalSection> guard(*this);
  return fClients.size();
}
