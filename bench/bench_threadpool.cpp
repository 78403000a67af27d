// The thread pool against a plain baseline in the same run: 4 std::threads
// taking the same jobs from one mutex + condition-variable queue, running and
// deleting them.
// 1. Batch: 1,000,000 empty jobs (or argv[1]) submitted at once (AddJob ->
//    one of 4 workers, which takes it off the queue itself -> JobFinished,
//    which frees it on the worker as it does the router's jobs; the baseline
//    deletes its jobs on its workers too); both clocks stop when the last job
//    has been destroyed. Jobs per second.
// 2. One job at a time: a job is submitted, and the next only once the one
//    before has been destroyed (what the router does on every request: the
//    pool goes idle -> busy -> idle each time). Microseconds per job.
// Each side runs several rounds, interleaved; the medians count.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "support/bench_support.h"
#include "threading/threadpool.h"
#include "utils/garbagecollector.h"

namespace {

using namespace zvfbench;

int gJobs = 1000000;  // argv[1] may ask for fewer (profiling)
constexpr int kWorkers = 4;
constexpr int kRounds = 5;
constexpr int kOneAtATime = 20000;

// Signalled once, by the destructor of the last of the jobs it waits for.
class TCompletion {
 public:
  void Reset(int aCount) {
    std::lock_guard<std::mutex> guard(fLock);
    fLeft.store(aCount, std::memory_order_relaxed);
    fDone = false;
  }
  void OneDestroyed() {
    if (fLeft.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::lock_guard<std::mutex> guard(fLock);
    fDone = true;
    fChanged.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait(lock, [&] { return fDone; });
  }

 private:
  std::atomic<int> fLeft{0};
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fDone = false;  // guarded by fLock
};

TCompletion gCompletion;

class TEmptyJob final : public TPoolJob {
 public:
  ~TEmptyJob() override { gCompletion.OneDestroyed(); }
  void Execute(uint32_t /*aWorkerId*/) override {}
  bool FreeWhenFinished() const noexcept override { return true; }
};

// The pool (created once per side, outside the clock).
class TPoolSide {
 public:
  TPoolSide() : fPool(TThreadEx::Create<TThreadPool>(kWorkers, 0)) { fPool->SetAutoStart(true); }
  double Batch() {
    gCompletion.Reset(gJobs);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < gJobs; ++i) fPool->AddJob(new TEmptyJob());
    gCompletion.Wait();
    return SecondsSince(start);
  }
  double OneAtATime() {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kOneAtATime; ++i) {
      gCompletion.Reset(1);
      fPool->AddJob(new TEmptyJob());
      gCompletion.Wait();
    }
    return SecondsSince(start) / kOneAtATime;
  }

 private:
  std::unique_ptr<TThreadPool> fPool;
};

// The baseline pool.
class TBaselineSide {
 public:
  TBaselineSide() {
    for (uint32_t id = 0; id < kWorkers; ++id) {
      fWorkers.emplace_back([this, id] {
        for (;;) {
          TPoolJob* job = nullptr;
          {
            std::unique_lock<std::mutex> guard(fLock);
            fAvailable.wait(guard, [&] { return fStop || !fQueue.empty(); });
            if (fQueue.empty()) return;
            job = fQueue.front();
            fQueue.pop_front();
          }
          job->Execute(id);
          delete job;
        }
      });
    }
  }
  ~TBaselineSide() {
    {
      std::lock_guard<std::mutex> guard(fLock);
      fStop = true;
    }
    fAvailable.notify_all();
    for (auto& worker : fWorkers) worker.join();
  }
  void Add(TPoolJob* aJob) {
    {
      std::lock_guard<std::mutex> guard(fLock);
      fQueue.push_back(aJob);
    }
    fAvailable.notify_one();
  }
  double Batch() {
    gCompletion.Reset(gJobs);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < gJobs; ++i) Add(new TEmptyJob());
    gCompletion.Wait();
    return SecondsSince(start);
  }
  double OneAtATime() {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kOneAtATime; ++i) {
      gCompletion.Reset(1);
      Add(new TEmptyJob());
      gCompletion.Wait();
    }
    return SecondsSince(start) / kOneAtATime;
  }

 private:
  std::mutex fLock;
  std::condition_variable fAvailable;
  std::deque<TPoolJob*> fQueue;  // guarded by fLock
  bool fStop = false;  // guarded by fLock
  std::vector<std::thread> fWorkers;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) gJobs = std::max(1, std::atoi(argv[1]));
  TGarbageCollector::Instance();  // the collector thread exists before the clock starts
  TPoolSide pool;
  TBaselineSide baseline;
  const TPair batch = Interleaved(kRounds, [&] { return pool.Batch(); }, [&] { return baseline.Batch(); });
  const TPair one = Interleaved(kRounds, [&] { return pool.OneAtATime(); }, [&] { return baseline.OneAtATime(); });
  const double poolRate = gJobs / batch.fOurs;
  const double baselineRate = gJobs / batch.fBaseline;
  Report("thread pool: %d empty jobs, %d workers: TThreadPool %.0f jobs/s, mutex+condvar pool %.0f jobs/s, "
         "ratio %.2f (goal >= 1.00)",
         gJobs, kWorkers, poolRate, baselineRate, poolRate / baselineRate);
  Report("thread pool, one job at a time (submitted once the one before was destroyed): TThreadPool %.1f us per job, "
         "mutex+condvar pool %.1f us, ratio %.2f (goal <= 1.20)",
         one.fOurs * 1e6, one.fBaseline * 1e6, one.Ratio());
  return 0;
}
