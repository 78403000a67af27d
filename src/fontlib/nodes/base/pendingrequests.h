// The pending requests of one feature node: the one store behind every
// request/answer feature.
//
// A request id comes from the node's atomic counter (first id 1); the
// request (callback, user data, what the node wants to remember) is filed
// under fLock before its command is sent, so an answer can never arrive for
// a request that is not filed yet. An answer takes its request out under
// fLock by id (a hash lookup, so a host with 10,000 requests in flight pays
// what a host with 10 pays); the callback then runs with no lock held. Ids
// are unique per node, so "the first request with the id" is the only one.
// Whatever is still pending when the store goes is freed without a callback.
//
// Threads: NewRequest and Withdraw on host threads, Take on router workers,
// all at once; every access to fRequests is under fLock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/platform.h"
#include "threading/synchronisation.h"

// A request that remembers nothing beyond its callback and user data.
struct TNoRequestDetail {};

template <class TCallback, class TDetail = TNoRequestDetail>
class TPendingRequests {
 public:
  struct TRequest {
    int32_t fRequestId = 0;
    uint32_t fRequestTime = 0;  // tick count at creation; recorded, not acted on
    TCallback fCallBack = nullptr;
    void* fUserData = nullptr;
    TDetail fDetail{};
  };

  explicit TPendingRequests(const char* aDebugName) : fLock(aDebugName) {}
  TPendingRequests(const TPendingRequests&) = delete;
  TPendingRequests& operator=(const TPendingRequests&) = delete;

  // Takes the next id and files the request under it; returns the id.
  uint32_t NewRequest(TCallback aCallback, void* aUserData, TDetail aDetail = {}) {
    const int32_t id = fRequestCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    TRequest request{id, platform::TickCount(), aCallback, aUserData, std::move(aDetail)};
    std::lock_guard<TCriticalSection> guard(fLock);
    fRequests.insert_or_assign(static_cast<uint32_t>(id), std::move(request));
    return static_cast<uint32_t>(id);
  }

  // Takes the request with aId out of the store; false when none is pending.
  bool Take(uint32_t aId, TRequest& aRequest) {
    std::lock_guard<TCriticalSection> guard(fLock);
    const auto found = fRequests.find(aId);
    if (found == fRequests.end()) return false;
    aRequest = std::move(found->second);
    fRequests.erase(found);
    return true;
  }

  // Drops a request whose command could not be sent.
  void Withdraw(uint32_t aId) {
    std::lock_guard<TCriticalSection> guard(fLock);
    fRequests.erase(aId);
  }

  // Frees every pending request without calling it.
  void ClearRequests() {
    std::lock_guard<TCriticalSection> guard(fLock);
    fRequests.clear();
  }

  size_t Count() {
    std::lock_guard<TCriticalSection> guard(fLock);
    return fRequests.size();
  }

 private:
  std::atomic<int32_t> fRequestCounter{0};  // ids handed out so far; any thread
  TCriticalSection fLock;
  std::unordered_map<uint32_t, TRequest> fRequests;  // guarded by fLock
};
