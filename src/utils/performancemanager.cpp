/*
 * Keeps one stopwatch per timer name and thread, all in one list guarded by fLock. StartTimer
 * finds or creates the caller's stopwatch and stamps the start counter. PauseTimer adds the
 * elapsed ticks, updates the minimum and maximum, and returns the total in milliseconds. Every
 * timing call takes the lock through LockScope, which also books how long the caller waited for
 * it. The unit registers at priority 2 and frees the instance on finalization.
 */
#include "utils/performancemanager.h"

#include "utils/initializer.h"

// Takes fLock and books how long taking it took.
class TPerformanceManagerInstance::LockScope {
 public:
  // Wait figures are raw counter ticks, not milliseconds.
  explicit LockScope(TPerformanceManagerInstance& aOwner) : fOwner(aOwner) {
    const int64_t before = fOwner.fCounter();
    fOwner.fLock.Enter();
    const int64_t waited = fOwner.fCounter() - before;
    if (waited > fOwner.fMaxWait) fOwner.fMaxWait = waited;
    fOwner.fTotalWait += waited;
    ++fOwner.fLockCount;
  }
  ~LockScope() { fOwner.fLock.Leave(); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  TPerformanceManagerInstance& fOwner;
};

TPerformanceManagerInstance::TPerformanceManagerInstance()
    : TPerformanceManagerInstance(&platform::HighResCounter, platform::HighResFrequency()) {}

// A frequency of zero or less falls back to 1000 and marks the clock as low resolution, so
// PauseTimer never divides by zero.
TPerformanceManagerInstance::TPerformanceManagerInstance(CounterFn aCounter, int64_t aFrequency)
    : fCounter(aCounter), fFrequency(aFrequency > 0 ? aFrequency : 1000), fIsHighResolution(aFrequency > 0) {}

// Linear search; the same name on another thread is a separate stopwatch.
TPerformanceObject* TPerformanceManagerInstance::Find(const std::string& aTimerName, uint32_t aThreadId) {
  for (const auto& object : fPerformanceObjects) {
    if (object->ThreadID == aThreadId && object->Name == aTimerName) return object.get();
  }
  return nullptr;
}

void TPerformanceManagerInstance::StartTimer(const std::string& aTimerName, const std::string& aInfo) {
  const uint32_t thread = platform::CurrentThreadId();
  LockScope lock(*this);
  TPerformanceObject* timer = Find(aTimerName, thread);
  if (timer == nullptr) {
    fPerformanceObjects.push_back(std::make_unique<TPerformanceObject>());
    timer = fPerformanceObjects.back().get();
    timer->Name = aTimerName;
    timer->ThreadID = thread;
  }
  timer->LastInfo = aInfo;
  // A start on a stopwatch that is not idle is logged, but the status is overwritten with running
  // below, so the restart still takes effect.
  if (timer->TimerStatus != TTimerStatus::tsIdle) {
    timer->TimerStatus = TTimerStatus::tsInvalid;
    LogError("Failed to start the timer as performance object %s (thread %d) is not idle", aTimerName, thread);
  }
  timer->fTimerStart = fCounter();
  timer->TimerStatus = TTimerStatus::tsRunning;
  // Counts starts; PauseTimer reads Counter == 1 to seed the minimum and maximum.
  ++timer->Counter;
}

int64_t TPerformanceManagerInstance::PauseTimer(const std::string& aTimerName) {
  const uint32_t thread = platform::CurrentThreadId();
  LockScope lock(*this);
  TPerformanceObject* timer = Find(aTimerName, thread);
  if (timer == nullptr) {
    LogError("Failed to pause timer as the performance object %s (thread %d) does not exist", aTimerName, thread);
    return 0;
  }
  if (timer->TimerStatus != TTimerStatus::tsRunning) {
    timer->TimerStatus = TTimerStatus::tsInvalid;
    LogError("Failed to stop the timer as performance object %s (thread %d) is not running", aTimerName, thread);
  }
  const int64_t duration = fCounter() - timer->fTimerStart;
  timer->TimerTotal += duration;
  // Minimum and maximum start at 0, so the first pause seeds both: durations 5 then 3 give a
  // maximum of 5 and a minimum of 3.
  const bool first = timer->Counter == 1;
  if (duration > timer->TimerMax || first) {
    timer->TimerMax = duration;
    timer->InfoMax = timer->LastInfo;
    timer->IndexMax = timer->Counter;
  }
  if (duration < timer->TimerMin || first) timer->TimerMin = duration;
  timer->TimerStatus = TTimerStatus::tsIdle;
  // Integer division: 2500 ticks at frequency 1000 give 2500 ms, but at 10,000,000 Hz they give 0.
  return timer->TimerTotal * 1000 / fFrequency;
}

TPerformanceSnapshot TPerformanceManagerInstance::Snapshot(const std::string& aTimerName) {
  const uint32_t thread = platform::CurrentThreadId();
  LockScope lock(*this);
  TPerformanceSnapshot copy;
  if (const TPerformanceObject* timer = Find(aTimerName, thread)) {
    copy.Counter = timer->Counter;
    copy.TimerTotal = timer->TimerTotal;
    copy.TimerMin = timer->TimerMin;
    copy.TimerMax = timer->TimerMax;
    copy.InfoMax = timer->InfoMax;
    copy.IndexMax = timer->IndexMax;
    copy.TimerStatus = timer->TimerStatus;
  }
  return copy;
}

// A plain guard, so reading the count does not add to it.
int64_t TPerformanceManagerInstance::LockCount() {
  platform::CriticalSectionGuard guard(fLock);
  return fLockCount;
}

namespace {
void PerformanceManagerUnit(TInitializerEvent aEvent) {
  switch (aEvent) {
    // Initialize sorts ascending and Finalize walks in reverse, so this unit (2) comes up before
    // the garbage collector (6) and is freed after it.
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&PerformanceManagerUnit, 2); break;
    case TInitializerEvent::ieFinalize: TPerformanceManager::FreeInstance(); break;
    default: break;
  }
}
const TUnitRegistration gRegistration(&PerformanceManagerUnit);
}  // namespace
