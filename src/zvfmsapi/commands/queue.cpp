#include "zvfmsapi/commands/queue.h"

#include <algorithm>

TZVFMSNodeClient::TZVFMSNodeClient(uint32_t aClientId) : TCriticalSection("TZVFMSNodeClient"), fClientId(aClientId) {}

TZVFMSNodeClient::~TZVFMSNodeClient() {
  for (TZVFMSCommand* command : fQueue) command->_Release();
}

void TZVFMSNodeClient::QueuePacket(TZVFMSCommand* aPacket) {
  Assert(CallerAcquired(), std::string("Client is not aquired!"));
  const uint32_t id = aPacket->SourcePID();
  if (static_cast<int32_t>(id - fLastPacketId) <= 0) {
    LogWarning("Dropping packet %u of client %u: already delivered up to %u", id, fClientId, fLastPacketId);
    return;
  }
  const auto byId = [](const TZVFMSCommand* a, const TZVFMSCommand* b) { return TPacketSorter::Compare(a, b) < 0; };
  const auto position = std::lower_bound(fQueue.begin(), fQueue.end(), aPacket, byId);
  if (position != fQueue.end() && (*position)->SourcePID() == id) {
    // A second copy of a waiting id would stay at the head once the first
    // was released, and block the connection for good.
    LogWarning("Dropping packet %u of client %u: the same id is already queued", id, fClientId);
    return;
  }
  aPacket->_AddRef();
  fQueue.insert(position, aPacket);  // the queue stays sorted, each id once
}

TZVFMSCommand* TZVFMSNodeClient::GetNextCommand() {
  Assert(CallerAcquired(), std::string("Client is not aquired!"));
  if (fQueue.empty() || fQueue.front()->SourcePID() != fLastPacketId + 1) return nullptr;
  TZVFMSCommand* next = fQueue.front();
  fQueue.erase(fQueue.begin());
  ++fLastPacketId;
  return next;
}

TZVFMSNodeClientList::TZVFMSNodeClientList() : TCriticalSection("TZVFMSNodeClientList") {}

TZVFMSNodeClientList::~TZVFMSNodeClientList() = default;

TZVFMSNodeClient* TZVFMSNodeClientList::FindClient(uint32_t aClientId) {
  if (!CallerAcquired()) RaiseError(std::string("FindClient: Caller did not aquire the TZVFMSNodePacketQueue"));
  for (const auto& client : fClients) {
    if (client->ClientId() == aClientId) return client.get();
  }
  return nullptr;
}

void TZVFMSNodeClientList::RegisterClient(uint32_t aClientId) {
  LogInfo("[%.8x] Registering client with id [%d]", static_cast<const void*>(this), aClientId);
  auto client = std::make_unique<TZVFMSNodeClient>(aClientId);
  std::lock_guard<TCriticalSection> guard(*this);
  fClients.push_back(std::move(client));
}

void TZVFMSNodeClientList::UnRegisterClient(uint32_t aClientId) {
  LogInfo("[%.8x] Unregistering client with id [%d]", static_cast<const void*>(this), aClientId);
  std::unique_ptr<TZVFMSNodeClient> gone;
  {
    std::lock_guard<TCriticalSection> guard(*this);
    const auto it = std::find_if(fClients.begin(), fClients.end(),
                                 [aClientId](const auto& client) { return client->ClientId() == aClientId; });
    if (it == fClients.end()) return;
    gone = std::move(*it);
    fClients.erase(it);
  }
}

size_t TZVFMSNodeClientList::Count() {
  std::lock_guard<TCriticalSection> guard(*this);
  return fClients.size();
}
