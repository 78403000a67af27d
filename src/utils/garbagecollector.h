// The garbage collector: a process-wide background thread that frees the
// objects handed to it, so that the thread which finishes with an object (a
// thread pool's dispatcher) does not pay for its destruction.
//
// TGarbageCollectorInstance is the thread and its pending list;
// TGarbageCollector is the singleton facade the library calls (initializer
// priority 6, freed on finalization). Handing an object over is one short
// locked append; the collector swaps the whole pending list out and frees the
// batch without the lock, so callers keep appending meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "oop/patterns/singleton.h"
#include "platform/platform.h"
#include "threading/threadex.h"
#include "utils/exceptions.h"

class TGarbageCollectorInstance final : public TThreadEx {
  ZVF_OBJECT("TGarbageCollectorInstance", EThreadExException)
 public:
  // A fixed tag, registered with nobody.
  static uint32_t GetLogTag() noexcept { return 0; }

  // Starts the collector thread (running, named after the class).
  TGarbageCollectorInstance();
  // Stops the thread, then frees what is still pending.
  ~TGarbageCollectorInstance() override;

  // Takes ownership of aObject (null is only counted). Freed by the collector
  // thread; at once on the calling thread while the collector is inactive or
  // has been told to terminate.
  void Collect(TObjectEx* aObject);
  // Takes ownership of every object of aList (nulls are skipped); the list
  // itself stays with the caller, unchanged. Counts as one call.
  void CollectList(const std::vector<TObjectEx*>& aList);
  // Frees every pending object now, on the calling thread. A batch the
  // collector thread is freeing at this moment is not touched.
  void FreeAll();
  // Hands the statistics line to the (silent) informational log.
  void LogResults();

  bool Active();
  // False: from now on Collect frees at once; what is pending is freed now,
  // and the call returns once the collector thread has finished its current
  // batch (except on the collector thread itself, which would wait for
  // itself). True: only stored.
  void SetActive(bool aValue);
  // Objects pending or being freed by the collector thread.
  bool IsBusy();

  // Statistics.
  uint32_t Total() const noexcept { return fTotal.load(std::memory_order_relaxed); }
  int64_t Max() const noexcept { return fMax.load(std::memory_order_relaxed); }
  size_t PendingCount();

  // Destroys aObject on the calling thread (null is ignored). Whatever its
  // destruction raises goes to the exception recorder, never further.
  static void FreeObject(TObjectEx* aObject) noexcept;

 protected:
  void Execute() override;
  // Wakes the collector thread so that it sees the flag.
  void TerminatedSet() override;

 private:
  // Appends aCount objects under the lock; false (nothing appended) when
  // they must be freed at once instead.
  bool Enqueue(TObjectEx* const* aObjects, size_t aCount);
  // Sets fIdleEvent when nothing is pending or being freed. fCriticalSection held.
  void SignalIdleIfIdle() noexcept ZVF_REQUIRES(fCriticalSection);

  std::atomic<uint32_t> fTotal{0};  // statistics; incremented by any thread
  std::atomic<int64_t> fMax{0};     // statistics; written by the collector thread only
  platform::CriticalSection fCriticalSection;
  // Appended by any thread, swapped out by the collector thread and FreeAll.
  std::vector<TObjectEx*> fGarbage ZVF_GUARDED_BY(fCriticalSection);
  bool fActive ZVF_GUARDED_BY(fCriticalSection) = true;
  // Size of the batch the collector thread is freeing, 0 when idle.
  int32_t fWorkLoad ZVF_GUARDED_BY(fCriticalSection) = 0;
  // Auto reset; set when work lands in an empty pending list, and by
  // Terminate. A list that was not empty has its wake-up already on the way.
  platform::Handle fEventObject = platform::kNoHandle;
  // Manual reset; set exactly while fGarbage is empty and fWorkLoad is 0
  // (changed under fCriticalSection). SetActive(false) waits on it.
  platform::Handle fIdleEvent = platform::kNoHandle;
};

// The class-level facade: forwards to the process-wide instance, which starts
// the collector thread on first use. While the instance is being torn down or
// is gone (late calls during unload), an object handed over is freed at once
// on the calling thread, as the collector itself does after termination.
class TGarbageCollector : public TSingleton<TGarbageCollectorInstance> {
 public:
  static uint32_t GetLogTag() noexcept { return 0; }

  static void Collect(TObjectEx* aObject);
  static void CollectList(const std::vector<TObjectEx*>& aList);
  static void LogResults();
};
