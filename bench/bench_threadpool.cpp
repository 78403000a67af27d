// 1,000,000 empty jobs (or argv[1]) through the thread pool (AddJob -> one of
// 4 workers, which takes it off the queue itself -> JobFinished -> garbage
// collector thread, which destroys them) against a plain baseline in the same run: 4 std::threads taking the
// same jobs from one mutex + condition-variable queue, running and deleting
// them. Both clocks stop when the last job has been destroyed. Each side runs
// kRounds times, interleaved; the best round counts. Prints jobs/s of both
// and their ratio.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "threading/threadpool.h"
#include "utils/garbagecollector.h"

namespace {

int gJobs = 1000000;  // argv[1] may ask for fewer (profiling)
constexpr int kWorkers = 4;
constexpr int kRounds = 3;

// Signalled once, by the destructor of the last of gJobs jobs.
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
};

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point aStart) { return std::chrono::duration<double>(TClock::now() - aStart).count(); }

double RunPool() {
  auto pool = TThreadEx::Create<TThreadPool>(kWorkers, 0);
  pool->SetAutoStart(true);
  gCompletion.Reset(gJobs);
  const TClock::time_point start = TClock::now();
  for (int i = 0; i < gJobs; ++i) pool->AddJob(new TEmptyJob());
  gCompletion.Wait();
  return Seconds(start);
}

double RunBaseline() {
  std::mutex lock;
  std::condition_variable available;
  std::deque<TPoolJob*> queue;  // guarded by lock
  bool stop = false;            // guarded by lock
  std::vector<std::thread> workers;
  for (uint32_t id = 0; id < kWorkers; ++id) {
    workers.emplace_back([&, id] {
      for (;;) {
        TPoolJob* job = nullptr;
        {
          std::unique_lock<std::mutex> guard(lock);
          available.wait(guard, [&] { return stop || !queue.empty(); });
          if (queue.empty()) return;
          job = queue.front();
          queue.pop_front();
        }
        job->Execute(id);
        delete job;
      }
    });
  }
  gCompletion.Reset(gJobs);
  const TClock::time_point start = TClock::now();
  for (int i = 0; i < gJobs; ++i) {
    TPoolJob* job = new TEmptyJob();
    {
      std::lock_guard<std::mutex> guard(lock);
      queue.push_back(job);
    }
    available.notify_one();
  }
  gCompletion.Wait();
  const double seconds = Seconds(start);
  {
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
  }
  available.notify_all();
  for (auto& worker : workers) worker.join();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) gJobs = std::max(1, std::atoi(argv[1]));
  TGarbageCollector::Instance();  // the collector thread exists before the clock starts
  double pool = 1e300;
  double baseline = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const double p = RunPool();
    const double b = RunBaseline();
    std::printf("round %d: pool %.3f s, baseline %.3f s\n", round + 1, p, b);
    pool = std::min(pool, p);
    baseline = std::min(baseline, b);
  }
  const double poolRate = gJobs / pool;
  const double baselineRate = gJobs / baseline;
  std::printf("thread pool: %d empty jobs, %d workers: TThreadPool %.0f jobs/s, mutex+condvar queue %.0f jobs/s, "
              "ratio %.2f (goal >= 0.50)\n",
              gJobs, kWorkers, poolRate, baselineRate, poolRate / baselineRate);
  return 0;
}
