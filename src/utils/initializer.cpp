#include "utils/initializer.h"

#include <algorithm>

#include "debug/exceptionrecorder.h"

void TUnitInitializerState::Register(TInitializerProc aInitializerProc, int32_t aPriority) {
  if (fState != TUnitInitializerStateCode::kRegistering) {
    RaiseError(std::string("TUnitInitializer.RegisterFinalizer : You are too late, register process already completed!\""));
  }
  fList.push_back({aPriority, aInitializerProc});
}

void TUnitInitializerState::RegisterDone() {
  if (fState != TUnitInitializerStateCode::kRegistering) {
    RaiseError(std::string("TUnitInitializer.RegisterDone : Invalid State Change!\""));
  }
  fState = TUnitInitializerStateCode::kRegistrationDone;
}

void TUnitInitializerState::Initialize() {
  if (fState != TUnitInitializerStateCode::kRegistering && fState != TUnitInitializerStateCode::kRegistrationDone) {
    RaiseError(std::string("TUnitInitializer.Initialize : Already initialized!\""));
  }
  fState = TUnitInitializerStateCode::kInitializing;
  std::sort(fList.begin(), fList.end(),
            [](const TInitializerEntry& a, const TInitializerEntry& b) { return a.fPriority < b.fPriority; });
  for (const TInitializerEntry& entry : fList) {
    try {
      entry.fProc(TInitializerEvent::ieInitialize);
    } catch (...) {
      // One failing service must not stop the others.
    }
  }
  fState = TUnitInitializerStateCode::kInitialized;
}

void TUnitInitializerState::Finalize() {
  if (fState != TUnitInitializerStateCode::kInitialized) {
    RaiseError(std::string("TUnitInitializer.Finalize : State != initialized!"));
  }
  fState = TUnitInitializerStateCode::kFinalizing;
  for (auto it = fList.rbegin(); it != fList.rend(); ++it) {
    try {
      it->fProc(TInitializerEvent::ieFinalize);
    } catch (...) {
    }
  }
  fState = TUnitInitializerStateCode::kFinalized;
}

TUnitInitializerState& TUnitInitializer::Instance() {
  // Built on first use (units register from their static initialisers, in
  // any order) and never destroyed: services may still run at unload.
  static TUnitInitializerState* sInstance = new TUnitInitializerState();
  return *sInstance;
}

namespace {

// Library unload (static destruction; at process exit, or FreeLibrary of a
// library that never started a thread). A library that was started and not
// finalized is reported, never torn down from here: its services may own
// threads, and waiting for one at unload can hang the host for ever.
struct TUnloadCheck {
  ~TUnloadCheck() {
    const TUnitInitializerStateCode state = TUnitInitializer::State();
    if (state >= TUnitInitializerStateCode::kInitializing && state != TUnitInitializerStateCode::kFinalized) {
      exceptionrecorder::StoreException("TUnitInitializer.Destroy : State != finalized");
    }
  }
};
const TUnloadCheck gUnloadCheck;

}  // namespace
