// The watchdog: a one-shot timer thread. Once armed it waits a number of
// seconds and, unless it is torn down first, records "WatchDog Timeout" with
// the exception recorder and, when asked to, ends the process with exit code 1.
//
// TWatchDog is the class-level facade over one process-wide instance (none
// until the first WatchIt; torn down by unit finalization, priority 7).
#pragma once

#include <cstdint>

#include "threading/synchronisation.h"
#include "threading/threadex.h"

class TWatchDogInstance final : public TThreadEx {
  ZVF_OBJECT("TWatchDogInstance", EThreadExException)
 public:
  // Starts counting at once. aTimeOut is in seconds; a negative one counts
  // as 0 and one beyond the longest finite wait is cut to it.
  TWatchDogInstance(bool aSelfDestruct, int32_t aTimeOut);
  // Disarms: terminates, wakes the thread, waits for it. Nothing is recorded
  // unless the time-out had already passed.
  ~TWatchDogInstance() override;

  bool SelfDestruct() const noexcept { return fSelfDestruct; }
  int32_t TimeOut() const noexcept { return fTimeOut; }

 protected:
  void Execute() override;

 private:
  const bool fSelfDestruct;  // end the process on time-out
  const int32_t fTimeOut;    // seconds
  TEventObject fWaitSignal;  // auto reset; set only by destruction
};

class TWatchDog {
 public:
  // Arms the process's watchdog when none exists; otherwise changes nothing
  // (a second call neither re-arms nor changes it).
  static void WatchIt(bool aSelfDestruct, int32_t aTimeOut);
  // Tears the watchdog down (nothing when none is armed); a later WatchIt
  // arms a new one.
  static void FreeInstance();
  // The armed watchdog, or null. Valid until FreeInstance.
  static TWatchDogInstance* Peek();
};
