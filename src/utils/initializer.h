// TUnitInitializer: starts the library's global services in ascending priority
// on first use and stops them in the reverse order in FinalizeLibrary.
//
// TUnitInitializerState is the whole mechanism; TUnitInitializer is the
// process-wide instance behind class-level entry points. Initialize and
// Finalize run on one thread (the first entry call, FinalizeLibrary); Register
// runs at load time. No lock is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "utils/exceptions.h"

enum class TInitializerEvent : uint8_t { ieRegister = 0, ieInitialize = 1, ieFinalize = 2 };
using TInitializerProc = void (*)(TInitializerEvent aEvent);

struct TInitializerEntry {
  int32_t fPriority;
  TInitializerProc fProc;
};

enum class TUnitInitializerStateCode : uint8_t {
  kRegistering = 0,
  kRegistrationDone = 1,
  kInitializing = 2,
  kInitialized = 3,
  kFinalizing = 4,
  kFinalized = 5,
};

class TUnitInitializerState : public TObjectEx {
  ZVF_OBJECT("TUnitInitializer", Exception)
 public:
  TUnitInitializerState() = default;
  // A list not finalized is left alone (its procedures may still own services).
  ~TUnitInitializerState() override = default;

  void Register(TInitializerProc aInitializerProc, int32_t aPriority);
  void RegisterDone();
  void Initialize();
  void Finalize();

  TUnitInitializerStateCode State() const noexcept { return fState; }
  size_t Count() const noexcept { return fList.size(); }

 private:
  std::vector<TInitializerEntry> fList;  // touched on the registering/initializing thread only
  TUnitInitializerStateCode fState = TUnitInitializerStateCode::kRegistering;
};

class TUnitInitializer {
 public:
  static void Register(TInitializerProc aInitializerProc, int32_t aPriority) { Instance().Register(aInitializerProc, aPriority); }
  static void RegisterDone() { Instance().RegisterDone(); }
  static void Initialize() { Instance().Initialize(); }
  static void Finalize() { Instance().Finalize(); }
  static TUnitInitializerStateCode State() { return Instance().State(); }
  static TUnitInitializerState& Instance();
};

// Calls aProc(ieRegister) once at load time: `static TUnitRegistration r(&Proc);`
struct TUnitRegistration {
  explicit TUnitRegistration(TInitializerProc aProc) { aProc(TInitializerEvent::ieRegister); }
};
