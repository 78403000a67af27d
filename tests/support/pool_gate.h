// Holds a thread pool's workers so a test decides when queued jobs run: a
// gate job occupies a worker until the test lets one gate through. With all
// but one worker held, the pool's jobs run one at a time in its own order
// (newest first).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "support/scripted_service.h"
#include "threading/threadpool.h"
#include "zvfmsapi/commands/router.h"

namespace testsupport {

class PoolGate {
 public:
  // Queues one gate job on aPool.
  void Add(TThreadPool& aPool) { aPool.AddJob(new GateJob(fState)); }
  // Waits (bounded) until aCount gate jobs have started on workers.
  bool WaitStarted(int aCount) {
    std::unique_lock<std::mutex> lock(fState->lock);
    return fState->changed.wait_for(lock, kWireHang, [&] { return fState->started >= aCount; });
  }
  // Lets aCount waiting (or later) gate jobs finish.
  void Open(int aCount) {
    std::lock_guard<std::mutex> guard(fState->lock);
    fState->permits += aCount;
    fState->changed.notify_all();
  }
  ~PoolGate() { Open(1 << 20); }  // never leaves a worker held

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;  // guarded by lock
    int permits = 0;  // guarded by lock
  };
  // Shared with the jobs: a job the garbage collector frees later still
  // finds its state.
  class GateJob : public TPoolJob {
   public:
    explicit GateJob(std::shared_ptr<State> aState) : fState(std::move(aState)) {}
    void Execute(uint32_t) override {
      std::unique_lock<std::mutex> lock(fState->lock);
      ++fState->started;
      fState->changed.notify_all();
      fState->changed.wait_for(lock, kWireHang, [&] { return fState->permits > 0; });
      if (fState->permits > 0) --fState->permits;
    }

   private:
    std::shared_ptr<State> fState;
  };
  std::shared_ptr<State> fState = std::make_shared<State>();
};

// Counts the commands one router has queued for its nodes and its route jobs
// that have finished (through the router's test hooks), so a test can wait
// for arrivals and deliveries. One at a time per process.
class RouterTraffic {
 public:
  explicit RouterTraffic(const TZVFMSCommandRouter* aRouter) {
    Reset(aRouter);
    TZVFMSCommandRouter::SetQueuedHookForTests(&Queued);
    TZVFMSCommandRouter::SetDeliveredHookForTests(&Delivered);
  }
  ~RouterTraffic() {
    TZVFMSCommandRouter::SetQueuedHookForTests(nullptr);
    TZVFMSCommandRouter::SetDeliveredHookForTests(nullptr);
  }
  RouterTraffic(const RouterTraffic&) = delete;
  RouterTraffic& operator=(const RouterTraffic&) = delete;

  // Wait (bounded) until aCount commands were queued / route jobs finished
  // since construction.
  bool WaitQueued(int aCount) { return WaitFor(State().queued, aCount); }
  bool WaitDelivered(int aCount) { return WaitFor(State().delivered, aCount); }

 private:
  struct Counts {
    std::mutex lock;
    std::condition_variable changed;
    int queued = 0;     // guarded by lock
    int delivered = 0;  // guarded by lock
    const TZVFMSCommandRouter* router = nullptr;  // guarded by lock: the one counted
  };
  static Counts& State() {
    static Counts counts;
    return counts;
  }
  static bool WaitFor(int& aCounter, int aCount) {
    std::unique_lock<std::mutex> lock(State().lock);
    return State().changed.wait_for(lock, kWireHang, [&] { return aCounter >= aCount; });
  }
  static void Reset(const TZVFMSCommandRouter* aRouter) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().queued = 0;
    State().delivered = 0;
    State().router = aRouter;
  }
  static void Bump(const TZVFMSCommandRouter* aRouter, int& aCounter) {
    std::lock_guard<std::mutex> guard(State().lock);
    if (aRouter != State().router) return;
    ++aCounter;
    State().changed.notify_all();
  }
  static void Queued(const TZVFMSCommandRouter* aRouter) { Bump(aRouter, State().queued); }
  static void Delivered(const TZVFMSCommandRouter* aRouter) { Bump(aRouter, State().delivered); }
};

}  // namespace testsupport
