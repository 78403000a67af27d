// TUNCLocatorReadBudget: bounds the bytes of file contents the grabber pool
// holds at once. A job reserves what its files need, as one amount, before it
// allocates anything, and waits while the budget is taken; a need larger than
// the whole budget is served only when nothing else is held, so it still gets
// its turn. No job holds bytes while it waits, so waits cannot form a cycle.
// Held bytes are at most max(budget, largest need) plus the reply being built
// per worker. The budget belongs to the pool: every reservation is given back
// before the pool's workers have stopped.
//
// Any thread. fLock guards fInUse; fFreed (manual reset) is set whenever bytes
// are given back and reset under fLock by a reservation that has to wait.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/platform.h"
#include "threading/synchronisation.h"
#include "platform/threadsafety.h"

class TUNCLocatorReadBudget {
 public:
  explicit TUNCLocatorReadBudget(uint64_t aLimit) : fLimit(aLimit) {}

  // Waits until aBytes may be held; false when aStop (a manual-reset event)
  // was signalled first. Zero bytes never wait.
  bool Reserve(uint64_t aBytes, platform::Handle aStop);
  void Release(uint64_t aBytes);
  uint64_t InUse();
  uint64_t Limit() const noexcept { return fLimit; }

  // Test hook: runs (no lock held) each time a reservation starts to wait.
  void SetWaitHookForTests(std::function<void()> aHook) { fWaitHook = std::move(aHook); }

 private:
  const uint64_t fLimit;
  TCriticalSection fLock{"TUNCLocatorReadBudget.fLock"};
  uint64_t fInUse ZVF_GUARDED_BY(fLock) = 0;
  TEventObject fFreed{"TUNCLocatorReadBudget.fFreed", false, false};
  std::function<void()> fWaitHook;  // set before use
};

// One reservation, given back when it goes.
class TUNCLocatorReadReservation {
 public:
  TUNCLocatorReadReservation() = default;
  TUNCLocatorReadReservation(TUNCLocatorReadBudget* aBudget, uint64_t aBytes) : fBudget(aBudget), fBytes(aBytes) {}
  TUNCLocatorReadReservation(TUNCLocatorReadReservation&& aOther) noexcept
      : fBudget(std::exchange(aOther.fBudget, nullptr)), fBytes(std::exchange(aOther.fBytes, 0)) {}
  TUNCLocatorReadReservation& operator=(TUNCLocatorReadReservation&& aOther) noexcept {
    if (this != &aOther) {
      Reset();
      fBudget = std::exchange(aOther.fBudget, nullptr);
      fBytes = std::exchange(aOther.fBytes, 0);
    }
    return *this;
  }
  ~TUNCLocatorReadReservation() { Reset(); }
  void Reset() noexcept;

 private:
  TUNCLocatorReadBudget* fBudget = nullptr;
  uint64_t fBytes = 0;
};
