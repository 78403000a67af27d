// TUNCLocatorGrabberPool: four workers that read whole font files for grab
// requests (newest request first). It owns the read budget that bounds the
// bytes held at once and the stop event its jobs watch, so releasing the pool
// never waits for a large read to finish.
#pragma once

#include <cstdint>
#include <string>

#include "fontlib/unclocator/job.h"
#include "fontlib/unclocator/readbudget.h"
#include "fontlib/unclocator/request.h"
#include "threading/synchronisation.h"
#include "threading/threadpool.h"

class TUNCLocatorGrabberPool final : public TThreadPool {
  ZVF_OBJECT("TUNCLocatorGrabberPool", EThreadPoolException)
  ZVF_LOG_TAG("Nodes.UNCLocator")
 public:
  static constexpr uint32_t kWorkers = 4;
  // File bytes held at once by reads in flight (a larger file is read alone).
  static constexpr uint64_t kReadBudget = 256ull << 20;

  // Created running and auto-started (TThreadEx::Create<TUNCLocatorGrabberPool>()).
  explicit TUNCLocatorGrabberPool(uint64_t aReadBudget = kReadBudget);
  ~TUNCLocatorGrabberPool() override;

  // Queues a job reading aFile1 (and aFile2 unless empty) for aRequest.
  void Grab(TUNCLocatorGrabberRequest* aRequest, const std::u16string& aFile1, const std::u16string& aFile2);
  TUNCLocatorReadBudget& Budget() noexcept { return fBudget; }

 private:
  TUNCLocatorReadBudget fBudget;
  TEventObject fStop{"TUNCLocatorGrabberPool.fStop", false, false};  // set once, when the pool goes
};
