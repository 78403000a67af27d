// TSingleton<T>: one process-wide instance of a service class, created on first
// request and refused while (or after) it is being torn down.
//
// Class-level state, one set per T: the instance, the state, the alive flag, a
// count of leases and a plain platform critical section (not the owner-tracking
// one, which itself reports to singletons). A facade subclasses TSingleton<T>
// to add class-level entry points (TThreadManager, TGarbageCollector, ...).
//
// Instance() hands out a plain pointer, valid until FreeInstance. A caller that
// may race with FreeInstance (any library thread: the collector's facade, the
// thread manager's) takes a lease instead: FreeInstance waits until every
// lease is returned before it destroys the instance, and destroys it outside
// the section, so the instance's destructor may wait for threads that are
// asking for the instance right now (they are refused, not blocked).
//
// The state is checked again under the section: a caller that read it before
// FreeInstance began never builds a second instance afterwards. FreeInstance
// ends the singleton for the process, also when no instance was ever made: a
// service created after finalization would never be freed.
//
// The storage is never destroyed (late callers during process exit find it
// intact). At unload, what the library never finalized is freed only when no
// thread of the library ever ran (its module is not pinned) and the process
// is not ending: otherwise an instance's destructor could wait for a thread
// that exit has already killed, or free what a running thread still uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/platform.h"
#include "platform/dynlib.h"
#include "utils/exceptions.h"

enum class TSingletonState : uint8_t { kNone = 0, kCreating = 1, kCreated = 2, kFreeing = 3, kFreed = 4 };

template <class T>
class TSingleton : public TObjectEx {
  ZVF_OBJECT("TSingleton", Exception)
 private:
  struct Storage;

 public:
  // A use of the instance: while it is held, FreeInstance does not destroy the
  // instance. Empty when the instance could not be had. Move-only.
  class TLease {
   public:
    TLease() = default;
    TLease(TLease&& aOther) noexcept : fInstance(std::exchange(aOther.fInstance, nullptr)) {}
    TLease& operator=(TLease&& aOther) noexcept {
      if (this != &aOther) {
        Return();
        fInstance = std::exchange(aOther.fInstance, nullptr);
      }
      return *this;
    }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    ~TLease() { Return(); }

    T* Get() const noexcept { return fInstance; }
    T* operator->() const noexcept { return fInstance; }
    explicit operator bool() const noexcept { return fInstance != nullptr; }

   private:
    friend class TSingleton<T>;
    explicit TLease(T* aInstance) noexcept : fInstance(aInstance) {}
    void Return() noexcept {
      if (fInstance != nullptr) TSingleton<T>::Unlease();
      fInstance = nullptr;
    }
    T* fInstance = nullptr;
  };

  // Creates the instance on first use; raises while it is being freed or once
  // it is gone, and when asked again from inside T's constructor.
  static T* Instance() { return Obtain(Get(), false); }
  // As Instance, but the instance stays until the lease is returned.
  static TLease Lease() { return TLease(Obtain(Get(), true)); }
  // As Lease; empty instead of raising.
  static TLease TryLease() noexcept {
    try {
      return Lease();
    } catch (...) {
      return TLease();
    }
  }

  static void FreeInstance() { FreeIn(Get()); }

  static TSingletonState State() { return Get().state.load(std::memory_order_acquire); }
  // The instance if one exists, without creating it (a plain pointer).
  static T* Peek() {
    Storage& s = Get();
    platform::CriticalSectionGuard guard(s.section);
    return s.instance;
  }

  // Tests: called by Instance/Lease between the unlocked state check and the
  // section, and by FreeInstance once the state reads "freeing" (before it
  // waits for leases and destroys). Null turns them off.
  static inline std::atomic<void (*)()> sAfterStateCheckForTests{nullptr};
  static inline std::atomic<void (*)()> sFreeingForTests{nullptr};

 private:
  [[noreturn]] static void RaiseGoingOrGone(TSingletonState aState) {
    if (aState == TSingletonState::kFreeing) RaiseError(std::string("It is not wise to talk to me while I'm moving out of here!"));
    RaiseError(std::string("You are too late, as I'm already gone..."));
  }
  static bool GoingOrGone(TSingletonState aState) {
    return aState == TSingletonState::kFreeing || aState == TSingletonState::kFreed;
  }

  static T* Obtain(Storage& s, bool aLease) {
    const TSingletonState seen = s.state.load(std::memory_order_acquire);
    if (GoingOrGone(seen)) RaiseGoingOrGone(seen);
    if (void (*hook)() = sAfterStateCheckForTests.load(std::memory_order_acquire)) hook();
    platform::CriticalSectionGuard guard(s.section);
    // Again under the section: FreeInstance may have begun since.
    const TSingletonState state = s.state.load(std::memory_order_relaxed);
    if (GoingOrGone(state)) RaiseGoingOrGone(state);
    if (s.instance == nullptr) {
      if (state == TSingletonState::kCreating) RaiseError(std::string("It's me again, so big problem here..."));
      s.state.store(TSingletonState::kCreating, std::memory_order_relaxed);
      T* created = new T();  // a raising constructor leaves the state at kCreating
      s.instance = created;
      s.state.store(TSingletonState::kCreated, std::memory_order_release);
    }
    if (aLease) ++s.leases;
    return s.instance;
  }

  static void Unlease() noexcept {
    Storage& s = Get();
    platform::CriticalSectionGuard guard(s.section);
    if (--s.leases == 0 && s.state.load(std::memory_order_relaxed) == TSingletonState::kFreeing) {
      platform::EventSet(s.noLeases);
    }
  }

  static void FreeIn(Storage& s) {
    if (!s.alive.exchange(false)) RaiseError(std::string("This singleton has already been freed!"));
    T* doomed = nullptr;
    bool waitForLeases = false;
    {
      platform::CriticalSectionGuard guard(s.section);
      if (s.state.load(std::memory_order_relaxed) == TSingletonState::kFreed) return;
      if (s.instance == nullptr) {
        s.state.store(TSingletonState::kFreed, std::memory_order_release);
        return;
      }
      s.state.store(TSingletonState::kFreeing, std::memory_order_release);
      doomed = std::exchange(s.instance, nullptr);
      waitForLeases = s.leases > 0;
    }
    struct SetFreed {
      Storage& s;
      ~SetFreed() { s.state.store(TSingletonState::kFreed, std::memory_order_release); }
    } setFreed{s};
    if (void (*hook)() = sFreeingForTests.load(std::memory_order_acquire)) hook();
    // Outside the section: a lease holder returns its lease through it, and
    // T's destructor may wait for a thread that is asking for T right now.
    if (waitForLeases) platform::WaitOne(s.noLeases, platform::kInfinite);
    delete doomed;
  }

  struct Storage {
    platform::CriticalSection section;
    T* instance ZVF_GUARDED_BY(section) = nullptr;
    int32_t leases ZVF_GUARDED_BY(section) = 0;  // leases not yet returned
    // Manual reset; set when the last lease is returned while freeing.
    platform::Handle noLeases = platform::EventCreate(true, false);
    std::atomic<TSingletonState> state{TSingletonState::kNone};  // changed under section
    std::atomic<bool> alive{true};
  };

  // The class-level tear-down at unload: frees what FinalizeLibrary did not,
  // when nothing of that can wait for a thread.
  struct Teardown {
    Storage& s;
    ~Teardown() {
      if (!s.alive.load() || platform::OwnModulePinned() || platform::ProcessExiting()) return;
      try {
        FreeIn(s);
      } catch (...) {
      }
    }
  };

  static Storage& Get() {
    static Storage* const sStorage = new Storage();
    static Teardown sTeardown{*sStorage};
    return *sStorage;
  }
};
