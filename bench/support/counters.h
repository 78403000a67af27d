// What a stretch of work costs the whole process, counted rather than timed:
// system calls and wake-ups (the kernel's raw_syscalls:sys_enter and
// sched:sched_wakeup tracepoints, one counter per thread of the process,
// which needs perf events to be allowed), context switches (getrusage, every
// thread) and allocations (a counting operator new, where the program
// installs ZVF_BENCH_COUNTING_ALLOCATOR). A wake-up is counted on the thread
// that wakes another; threads started during the stretch are counted too
// (the counters are inherited).
#pragma once

#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace zvfbench {

// Counted by the replacement operator new; 0 where it is not installed.
inline std::atomic<uint64_t> gAllocations{0};

struct TCounts {
  double fSystemCalls = -1;  // < 0: not countable here
  double fWakeUps = -1;
  double fContextSwitches = 0;
  double fAllocations = 0;
};

class TProcessCounters {
 public:
  // Opens the counters on every thread the process has now.
  TProcessCounters() {
    const int syscalls = TracepointId("raw_syscalls/sys_enter");
    const int wakeups = TracepointId("sched/sched_wakeup");
    if (syscalls < 0 || wakeups < 0) return;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
      const pid_t tid = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
      const int a = Open(syscalls, tid);
      const int b = Open(wakeups, tid);
      if (a < 0 || b < 0) {
        const int error = errno;
        if (a >= 0) close(a);
        if (b >= 0) close(b);
        // A thread that ended since the listing has nothing left to count.
        if (error == ESRCH) continue;
        Close();
        return;
      }
      fSyscalls.push_back(a);
      fWakeUps.push_back(b);
    }
  }
  ~TProcessCounters() { Close(); }
  TProcessCounters(const TProcessCounters&) = delete;
  TProcessCounters& operator=(const TProcessCounters&) = delete;

  // The counts so far (system calls and wake-ups < 0 when not countable).
  TCounts Read() const {
    TCounts counts;
    if (!fSyscalls.empty()) {
      counts.fSystemCalls = static_cast<double>(Sum(fSyscalls));
      counts.fWakeUps = static_cast<double>(Sum(fWakeUps));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    counts.fContextSwitches = static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
    counts.fAllocations = static_cast<double>(gAllocations.load(std::memory_order_relaxed));
    return counts;
  }

  // (aAfter - aBefore) / aCount, field by field.
  static TCounts PerUnit(const TCounts& aBefore, const TCounts& aAfter, double aCount) {
    TCounts unit;
    if (aBefore.fSystemCalls >= 0 && aAfter.fSystemCalls >= 0) {
      unit.fSystemCalls = (aAfter.fSystemCalls - aBefore.fSystemCalls) / aCount;
      unit.fWakeUps = (aAfter.fWakeUps - aBefore.fWakeUps) / aCount;
    }
    unit.fContextSwitches = (aAfter.fContextSwitches - aBefore.fContextSwitches) / aCount;
    unit.fAllocations = (aAfter.fAllocations - aBefore.fAllocations) / aCount;
    return unit;
  }

 private:
  static int TracepointId(const char* aName) {
    std::ifstream in(std::string("/sys/kernel/tracing/events/") + aName + "/id");
    int id = -1;
    in >> id;
    return in ? id : -1;
  }
  static int Open(int aTracepoint, pid_t aThread) {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.config = static_cast<uint64_t>(aTracepoint);
    attr.inherit = 1;
    attr.exclude_hv = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, aThread, -1, -1, 0));
  }
  static uint64_t Sum(const std::vector<int>& aFds) {
    uint64_t total = 0;
    for (int fd : aFds) {
      uint64_t value = 0;
      if (read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) total += value;
    }
    return total;
  }
  void Close() {
    for (int fd : fSyscalls) close(fd);
    for (int fd : fWakeUps) close(fd);
    fSyscalls.clear();
    fWakeUps.clear();
  }

  std::vector<int> fSyscalls;  // one per thread
  std::vector<int> fWakeUps;   // one per thread
};

}  // namespace zvfbench

// Replaces the program's operator new with one that counts (place once, at
// namespace scope, in the program's own source file).
#define ZVF_BENCH_COUNTING_ALLOCATOR                                                          \
  void* operator new(std::size_t aSize) {                                                     \
    zvfbench::gAllocations.fetch_add(1, std::memory_order_relaxed);                           \
    if (void* block = std::malloc(aSize == 0 ? 1 : aSize)) return block;                      \
    throw std::bad_alloc();                                                                   \
  }                                                                                           \
  void* operator new[](std::size_t aSize) { return operator new(aSize); }                     \
  void operator delete(void* aBlock) noexcept { std::free(aBlock); }                          \
  void operator delete[](void* aBlock) noexcept { std::free(aBlock); }                        \
  void operator delete(void* aBlock, std::size_t) noexcept { std::free(aBlock); }             \
  void operator delete[](void* aBlock, std::size_t) noexcept { std::free(aBlock); }
