// Host callbacks under way, for a host's "stop calling this" that must not
// return while a call of it still runs on another thread (the host frees what
// the callback uses right after). Calls are keyed by what the host set (a
// notifier slot, a callback entry); a call runs with no library lock held,
// so the waiting is done here, on the tracker's own lock.
//
// A thread never waits for its own calls: a callback may switch itself off.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class THostCallTracker {
 public:
  // One call of aKey under way on the calling thread, from construction to
  // destruction. Begin it while the key's setting is read (under the lock
  // the setter takes), so that a setter that changed it afterwards sees it.
  class TCall {
   public:
    TCall(THostCallTracker& aTracker, const void* aKey) : fTracker(aTracker), fKey(aKey) { fTracker.Begin(fKey); }
    ~TCall() { fTracker.End(fKey); }
    TCall(const TCall&) = delete;
    TCall& operator=(const TCall&) = delete;

   private:
    THostCallTracker& fTracker;
    const void* const fKey;
  };

  // Waits until no thread but the calling one is inside a call of aKey.
  void WaitForOthers(const void* aKey) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(fLock);
    fDone.wait(guard, [&] {
      return std::none_of(fCalls.begin(), fCalls.end(),
                          [&](const TEntry& aCall) { return aCall.first == aKey && aCall.second != self; });
    });
  }

 private:
  using TEntry = std::pair<const void*, std::thread::id>;

  void Begin(const void* aKey) {
    std::lock_guard<std::mutex> guard(fLock);
    fCalls.emplace_back(aKey, std::this_thread::get_id());
  }
  void End(const void* aKey) {
    {
      std::lock_guard<std::mutex> guard(fLock);
      const auto call = std::find(fCalls.begin(), fCalls.end(), TEntry(aKey, std::this_thread::get_id()));
      if (call != fCalls.end()) fCalls.erase(call);
    }
    fDone.notify_all();
  }

  std::mutex fLock;
  std::condition_variable fDone;  // signalled whenever a call ends
  std::vector<TEntry> fCalls;     // guarded by fLock; any thread that calls or waits
};
