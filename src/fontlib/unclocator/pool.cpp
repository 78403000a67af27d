/*
 * Runs grab jobs on the pool's workers and owns the budget and stop event every job points at.
 * Both outlive each job's Execute because the destructor ends the workers before they go.
 */
#include "fontlib/unclocator/pool.h"

TUNCLocatorGrabberPool::TUNCLocatorGrabberPool(uint64_t aReadBudget)
    : TThreadPool(kWorkers, 0, kClassName), fBudget(aReadBudget) {
  SetAutoStart(true);
}

TUNCLocatorGrabberPool::~TUNCLocatorGrabberPool() {
  fStop.Signal();  // reads in flight give up at their next chunk
  // The stop event is signalled first, which also wakes jobs parked in Reserve, since Reserve
  // waits on the same event.
  TerminateAndDiscard();
  LogInfo("I'm outta here!");
}

void TUNCLocatorGrabberPool::Grab(TUNCLocatorGrabberRequest* aRequest, const std::u16string& aFile1,
                                  const std::u16string& aFile2) {
  AddJob(new TUNCLocatorGrabberJob(aRequest, aFile1, aFile2, {&fBudget, fStop.Handle()}));
}
