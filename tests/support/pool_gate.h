// Holds a thread pool's workers so a test decides when queued jobs run: a
// gate job occupies a worker until the test lets one gate through. With all
// but one worker held, the pool's jobs run one at a time in its own order
// (newest first), and a gate job queued before them starts only once every
// job queued after it has run: a fence.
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

// Counts the commands the routers of this process have queued for their
// nodes (through the router's test hook), so a test can wait for arrivals.
class QueuedCommands {
 public:
  QueuedCommands() {
    Reset();
    TZVFMSCommandRouter::SetQueuedHookForTests(&Queued);
  }
  ~QueuedCommands() { TZVFMSCommandRouter::SetQueuedHookForTests(nullptr); }
  QueuedCommands(const QueuedCommands&) = delete;
  QueuedCommands& operator=(const QueuedCommands&) = delete;

  // Waits (bounded) until aCount commands were queued since construction.
  bool WaitFor(int aCount) {
    std::unique_lock<std::mutex> lock(Lock());
    return Changed().wait_for(lock, kWireHang, [&] { return Count() >= aCount; });
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::condition_variable& Changed() {
    static std::condition_variable changed;
    return changed;
  }
  static int& Count() {
    static int count = 0;  // guarded by Lock()
    return count;
  }
  static void Reset() {
    std::lock_guard<std::mutex> guard(Lock());
    Count() = 0;
  }
  static void Queued() {
    std::lock_guard<std::mutex> guard(Lock());
    ++Count();
    Changed().notify_all();
  }
};

}  // namespace testsupport
