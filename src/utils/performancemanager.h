// Named stopwatches, one per name and thread, that add up elapsed time, count
// runs and remember the slowest one.
//
// TPerformanceManager, the class-level facade the library's code calls, is
// inert: StartTimer does nothing and PauseTimer returns 0 without creating the
// engine. TPerformanceManagerInstance is the engine, reached only through
// TPerformanceManager::Instance().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oop/patterns/singleton.h"
#include "platform/platform.h"
#include "utils/exceptions.h"

enum class TTimerStatus : uint8_t { tsIdle = 0, tsRunning = 1, tsInvalid = 2 };

// One stopwatch. Touched only under the manager's fLock.
class TPerformanceObject : public TObjectEx {
  ZVF_OBJECT("TPerformanceObject", Exception)
 public:
  int64_t fTimerStart = 0;
  std::string Name;
  uint32_t ThreadID = 0;
  int64_t Counter = 0;
  int64_t TimerTotal = 0;
  int64_t TimerMin = 0;
  int64_t TimerMax = 0;
  std::string InfoMax;
  int64_t IndexMax = 0;
  TTimerStatus TimerStatus = TTimerStatus::tsIdle;
  std::string LastInfo;
};

// A copy of one stopwatch's figures.
struct TPerformanceSnapshot {
  int64_t Counter = 0;
  int64_t TimerTotal = 0;
  int64_t TimerMin = 0;
  int64_t TimerMax = 0;
  int64_t IndexMax = 0;
  std::string InfoMax;
  TTimerStatus TimerStatus = TTimerStatus::tsIdle;
};

class TPerformanceManagerInstance : public TObjectEx {
  ZVF_OBJECT("TPerformanceManagerInstance", Exception)
 public:
  static uint32_t GetLogTag() noexcept { return 200; }

  // The counter source; tests pass their own clock.
  using CounterFn = int64_t (*)();
  TPerformanceManagerInstance();
  TPerformanceManagerInstance(CounterFn aCounter, int64_t aFrequency);

  void StartTimer(const std::string& aTimerName, const std::string& aInfo = std::string());
  template <class... Args>
  void StartTimerFmt(std::string_view aFormat, const std::string& aInfo, const Args&... aArgs) {
    StartTimer(SafeFormat(aFormat, aArgs...), aInfo);
  }
  // The stopwatch's accumulated time in milliseconds; 0 for an unknown name.
  int64_t PauseTimer(const std::string& aTimerName);
  template <class... Args>
  int64_t PauseTimerFmt(std::string_view aFormat, const Args&... aArgs) {
    return PauseTimer(SafeFormat(aFormat, aArgs...));
  }

  // The calling thread's stopwatch figures, or blank ones (Counter 0).
  TPerformanceSnapshot Snapshot(const std::string& aTimerName);
  int64_t Frequency() const noexcept { return fFrequency; }
  bool IsHighResolution() const noexcept { return fIsHighResolution; }
  int64_t LockCount();

 private:
  class LockScope;
  TPerformanceObject* Find(const std::string& aTimerName, uint32_t aThreadId);  // fLock held

  platform::CriticalSection fLock;
  std::vector<std::unique_ptr<TPerformanceObject>> fPerformanceObjects;  // guarded by fLock
  CounterFn fCounter;
  int64_t fFrequency;
  bool fIsHighResolution;
  int64_t fMaxWait = 0;    // guarded by fLock
  int64_t fTotalWait = 0;  // guarded by fLock
  int64_t fLockCount = 0;  // guarded by fLock
};

class TPerformanceManager : public TSingleton<TPerformanceManagerInstance> {
 public:
  static void StartTimer(const std::string& /*aTimerName*/, const std::string& /*aInfo*/ = std::string()) noexcept {}
  template <class... Args>
  static void StartTimerFmt(std::string_view /*aFormat*/, const std::string& /*aInfo*/, const Args&...) noexcept {}
  static int64_t PauseTimer(const std::string& /*aTimerName*/) noexcept { return 0; }
  template <class... Args>
  static int64_t PauseTimerFmt(std::string_view /*aFormat*/, const Args&...) noexcept { return 0; }
};
