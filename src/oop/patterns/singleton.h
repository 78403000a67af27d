// TSingleton<T>: one process-wide instance of a service class, created on first
// request and refused while (or after) it is being torn down.
//
// Class-level state, one set per T: the instance, the state, the alive flag and
// a plain platform critical section (not the owner-tracking one, which itself
// reports to singletons). A facade subclasses TSingleton<T> to add class-level
// entry points (TThreadManager, TGarbageCollector, ...).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "utils/exceptions.h"

enum class TSingletonState : uint8_t { kNone = 0, kCreating = 1, kCreated = 2, kFreeing = 3, kFreed = 4 };

template <class T>
class TSingleton : public TObjectEx {
  ZVF_OBJECT("TSingleton", Exception)
 public:
  static T* Instance() {
    Storage& s = Get();
    const TSingletonState state = s.state.load(std::memory_order_acquire);
    if (state == TSingletonState::kFreeing) RaiseError(std::string("It is not wise to talk to me while I'm moving out of here!"));
    if (state == TSingletonState::kFreed) RaiseError(std::string("You are too late, as I'm already gone..."));
    platform::CriticalSectionGuard guard(s.section);
    if (s.instance == nullptr) {
      if (s.state.load(std::memory_order_relaxed) == TSingletonState::kCreating) {
        RaiseError(std::string("It's me again, so big problem here..."));
      }
      s.state.store(TSingletonState::kCreating, std::memory_order_relaxed);
      T* created = new T();  // a raising constructor leaves the state at kCreating
      s.instance = created;
      s.state.store(TSingletonState::kCreated, std::memory_order_release);
    }
    return s.instance;
  }

  static void FreeInstance() { FreeIn(Get()); }

  static TSingletonState State() { return Get().state.load(std::memory_order_acquire); }
  // The instance if one exists, without creating it.
  static T* Peek() {
    Storage& s = Get();
    platform::CriticalSectionGuard guard(s.section);
    return s.instance;
  }

 private:
  struct Storage;
  static void FreeIn(Storage& s) {
    if (!s.alive.exchange(false)) RaiseError(std::string("This singleton has already been freed!"));
    platform::CriticalSectionGuard guard(s.section);
    if (s.state.load(std::memory_order_relaxed) == TSingletonState::kFreed) return;
    if (s.instance != nullptr) {
      s.state.store(TSingletonState::kFreeing, std::memory_order_release);
      struct SetFreed {
        Storage& s;
        ~SetFreed() { s.state.store(TSingletonState::kFreed, std::memory_order_release); }
      } setFreed{s};
      delete s.instance;
      s.instance = nullptr;
    }
  }

  struct Storage {
    platform::CriticalSection section;
    T* instance = nullptr;  // guarded by section
    std::atomic<TSingletonState> state{TSingletonState::kNone};
    std::atomic<bool> alive{true};
    // Library unload: free what FinalizeLibrary did not.
    ~Storage() {
      if (alive.load()) {
        try {
          FreeIn(*this);
        } catch (...) {
        }
      }
    }
  };
  static Storage& Get() {
    static Storage sStorage;
    return sStorage;
  }
};
