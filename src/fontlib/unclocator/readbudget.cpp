/*
 * Admits reservations under fLock and parks waiters on fFreed until bytes come back or the stop
 * event is set.
 */
#include "fontlib/unclocator/readbudget.h"

bool TUNCLocatorReadBudget::Reserve(uint64_t aBytes, platform::Handle aStop) {
  if (aBytes == 0) return true;
  for (;;) {
    {
      TLockGuard guard(fLock);
      // An empty budget admits any size alone. For example, with a limit of 256 MiB and 200 MiB
      // held, a 100 MiB request waits. Testing fInUse <= fLimit first keeps the subtraction from
      // wrapping after an oversize grant.
      if (fInUse == 0 || (fInUse <= fLimit && aBytes <= fLimit - fInUse)) {
        fInUse += aBytes;
        return true;
      }
      fFreed.Reset();  // under fLock: a Release after this sets it again
    }
    if (fWaitHook) fWaitHook();
    const platform::Handle handles[2] = {aStop, fFreed.Handle()};
    const uint32_t result = platform::WaitAny(handles, 2, platform::kInfinite);
    // The loop rechecks because another waiter may take the freed bytes first.
    if (result != platform::kWaitObject0 + 1) return false;  // stopping, or the wait failed
  }
}

void TUNCLocatorReadBudget::Release(uint64_t aBytes) {
  if (aBytes == 0) return;
  TLockGuard guard(fLock);
  fInUse = aBytes > fInUse ? 0 : fInUse - aBytes;
  fFreed.Signal();
}

uint64_t TUNCLocatorReadBudget::InUse() {
  TLockGuard guard(fLock);
  return fInUse;
}

void TUNCLocatorReadReservation::Reset() noexcept {
  if (fBudget != nullptr) fBudget->Release(fBytes);
  fBudget = nullptr;
  fBytes = 0;
}
