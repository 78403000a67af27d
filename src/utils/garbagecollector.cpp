#include "utils/garbagecollector.h"

#include <exception>
#include <string_view>

#include "debug/exceptionrecorder.h"
#include "utils/initializer.h"
#include "utils/performancemanager.h"

TGarbageCollectorInstance::TGarbageCollectorInstance()
    : TThreadEx(std::string_view(kClassName), false, false),
      fEventObject(platform::EventCreate(false, false)),
      fIdleEvent(platform::EventCreate(true, true)) {
  if (fEventObject == platform::kNoHandle || fIdleEvent == platform::kNoHandle) {
    const std::string reason = platform::ErrorText(platform::LastError());
    platform::HandleClose(fEventObject);
    platform::HandleClose(fIdleEvent);
    fEventObject = fIdleEvent = platform::kNoHandle;
    RaiseError("Create: Failed to create an event: %s", reason);
  }
  AfterConstruction();
}

TGarbageCollectorInstance::~TGarbageCollectorInstance() {
  TerminateAndWait();
  FreeAll();  // what was handed over after the thread's last batch
  LogResults();
  platform::HandleClose(fEventObject);
  platform::HandleClose(fIdleEvent);
}

void TGarbageCollectorInstance::FreeObject(TObjectEx* aObject) noexcept {
  if (aObject == nullptr) return;
  // Destructors are noexcept in this library, so a raising one ends the
  // process before this guard sees it; the guard keeps the promise that
  // nothing else escapes into the collector.
  try {
    delete aObject;
  } catch (const std::exception& e) {
    exceptionrecorder::HandleCaughtException(e, "TGarbageCollector.FreeObject");
  } catch (...) {
  }
}

void TGarbageCollectorInstance::SignalIdleIfIdle() noexcept {
  if (fGarbage.empty() && fWorkLoad == 0) platform::EventSet(fIdleEvent);
}

bool TGarbageCollectorInstance::Enqueue(TObjectEx* const* aObjects, size_t aCount) {
  bool wake = false;
  {
    platform::CriticalSectionGuard guard(fCriticalSection);
    // Checked under the lock: once SetActive(false) or the destructor's
    // FreeAll has emptied the list, nothing lands in it any more.
    if (!fActive || Terminated()) return false;
    if (aCount == 0) return true;
    const bool wasEmpty = fGarbage.empty();
    try {
      fGarbage.reserve(fGarbage.size() + aCount);
    } catch (...) {
      return false;  // no memory for the list: free them here instead
    }
    for (size_t i = 0; i < aCount; ++i) {
      if (aObjects[i] != nullptr) fGarbage.push_back(aObjects[i]);
    }
    if (wasEmpty && !fGarbage.empty()) {
      platform::EventReset(fIdleEvent);
      wake = true;
    }
  }
  if (wake) platform::EventSet(fEventObject);
  return true;
}

void TGarbageCollectorInstance::Collect(TObjectEx* aObject) {
  fTotal.fetch_add(1, std::memory_order_relaxed);
  if (aObject == nullptr) return;
  if (!Enqueue(&aObject, 1)) FreeObject(aObject);
}

void TGarbageCollectorInstance::CollectList(const std::vector<TObjectEx*>& aList) {
  fTotal.fetch_add(1, std::memory_order_relaxed);
  TPerformanceManager::StartTimer("TGarbageCollector.CollectList");
  const bool queued = Enqueue(aList.data(), aList.size());
  TPerformanceManager::PauseTimer("TGarbageCollector.CollectList");
  if (queued) return;
  TPerformanceManager::StartTimer("TGarbageCollector.Collect-Instant");
  for (TObjectEx* object : aList) FreeObject(object);
  TPerformanceManager::PauseTimer("TGarbageCollector.Collect-Instant");
}

void TGarbageCollectorInstance::FreeAll() {
  TPerformanceManager::StartTimer("TGarbageCollector.FreeAll");
  std::vector<TObjectEx*> pending;
  {
    platform::CriticalSectionGuard guard(fCriticalSection);
    pending.swap(fGarbage);
    SignalIdleIfIdle();
  }
  // Freed without the lock: a destructor may hand further objects over, or
  // wait for a thread that is handing one over right now.
  for (TObjectEx* object : pending) FreeObject(object);
  TPerformanceManager::PauseTimer("TGarbageCollector.FreeAll");
}

void TGarbageCollectorInstance::LogResults() {
  size_t pending = 0;
  {
    platform::CriticalSectionGuard guard(fCriticalSection);
    pending = fGarbage.size();
  }
  LogInfo("TGarbageCollector fMax: %d | fTotal: %d | fTotal in list: %d", Max(), Total(), pending);
}

bool TGarbageCollectorInstance::Active() {
  platform::CriticalSectionGuard guard(fCriticalSection);
  return fActive;
}

void TGarbageCollectorInstance::SetActive(bool aValue) {
  {
    platform::CriticalSectionGuard guard(fCriticalSection);
    fActive = aValue;
  }
  if (aValue) return;
  FreeAll();
  if (platform::CurrentThreadId() != ThreadId()) platform::WaitOne(fIdleEvent, platform::kInfinite);
}

bool TGarbageCollectorInstance::IsBusy() {
  platform::CriticalSectionGuard guard(fCriticalSection);
  return !fGarbage.empty() || fWorkLoad > 0;
}

size_t TGarbageCollectorInstance::PendingCount() {
  platform::CriticalSectionGuard guard(fCriticalSection);
  return fGarbage.size();
}

void TGarbageCollectorInstance::TerminatedSet() { platform::EventSet(fEventObject); }

void TGarbageCollectorInstance::Execute() {
  std::vector<TObjectEx*> batch;  // the spare list between wake-ups
  while (!Terminated()) {
    platform::WaitOne(fEventObject, platform::kInfinite);
    if (Terminated()) break;
    {
      platform::CriticalSectionGuard guard(fCriticalSection);
      fWorkLoad = static_cast<int32_t>(fGarbage.size());
      fGarbage.swap(batch);
      SignalIdleIfIdle();  // a wake-up with nothing left (FreeAll took it)
    }
    const int64_t size = static_cast<int64_t>(batch.size());
    if (size > fMax.load(std::memory_order_relaxed)) fMax.store(size, std::memory_order_relaxed);
    for (TObjectEx* object : batch) FreeObject(object);
    batch.clear();
    {
      platform::CriticalSectionGuard guard(fCriticalSection);
      fWorkLoad = 0;
      SignalIdleIfIdle();
    }
  }
}

// ---------------------------------------------------------------------------
// Each call holds a lease while it uses the instance: FreeInstance waits for
// it, and a call made while the collector is being freed (from a destructor
// the collector thread runs) gets none and frees at once instead of waiting.
void TGarbageCollector::Collect(TObjectEx* aObject) {
  if (TLease collector = TryLease()) {
    collector->Collect(aObject);
  } else {
    TGarbageCollectorInstance::FreeObject(aObject);
  }
}

void TGarbageCollector::CollectList(const std::vector<TObjectEx*>& aList) {
  if (TLease collector = TryLease()) {
    collector->CollectList(aList);
  } else {
    for (TObjectEx* object : aList) TGarbageCollectorInstance::FreeObject(object);
  }
}

void TGarbageCollector::LogResults() {
  if (TLease collector = TryLease()) collector->LogResults();
}

namespace {
void GarbageCollectorUnit(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&GarbageCollectorUnit, 6); break;
    case TInitializerEvent::ieFinalize: TGarbageCollector::FreeInstance(); break;
    default: break;
  }
}
const TUnitRegistration gRegistration(&GarbageCollectorUnit);
}  // namespace
