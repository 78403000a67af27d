#include "utils/watchdog.h"

#include <memory>
#include <string_view>

#include "debug/exceptionrecorder.h"
#include "platform/platform.h"
#include "utils/initializer.h"

namespace {

// The longest finite wait, in milliseconds, for a time-out in seconds.
uint32_t TimeOutMs(int32_t aSeconds) {
  if (aSeconds <= 0) return 0;
  const uint64_t ms = static_cast<uint64_t>(aSeconds) * 1000;
  return ms >= platform::kInfinite ? platform::kInfinite - 1 : static_cast<uint32_t>(ms);
}

// The process's watchdog. Never destroyed: tearing an armed watchdog down
// waits for its thread, which a static destructor must never do (at exit the
// thread may already be gone). Unit finalization disarms it.
struct TWatchDogStorage {
  platform::CriticalSection fLock;
  std::unique_ptr<TWatchDogInstance> fInstance;  // guarded by fLock
};

TWatchDogStorage& Storage() {
  static TWatchDogStorage* const sStorage = new TWatchDogStorage();
  return *sStorage;
}

}  // namespace

TWatchDogInstance::TWatchDogInstance(bool aSelfDestruct, int32_t aTimeOut)
    : TThreadEx(std::string_view(kClassName), false, false),
      fSelfDestruct(aSelfDestruct),
      fTimeOut(aTimeOut),
      fWaitSignal("fWaitSignal", false, true) {
  AfterConstruction();
}

TWatchDogInstance::~TWatchDogInstance() {
  Terminate();
  fWaitSignal.Signal();
  WaitFor();
}

void TWatchDogInstance::Execute() {
  fWaitSignal.WaitFor(TimeOutMs(fTimeOut));
  if (Terminated()) return;
  exceptionrecorder::StoreException("WatchDog Timeout");
  if (fSelfDestruct) platform::ProcessTerminate(1);
}

// ---------------------------------------------------------------------------
void TWatchDog::WatchIt(bool aSelfDestruct, int32_t aTimeOut) {
  TWatchDogStorage& storage = Storage();
  platform::CriticalSectionGuard guard(storage.fLock);
  if (!storage.fInstance) storage.fInstance = std::make_unique<TWatchDogInstance>(aSelfDestruct, aTimeOut);
}

void TWatchDog::FreeInstance() {
  TWatchDogStorage& storage = Storage();
  std::unique_ptr<TWatchDogInstance> instance;
  {
    platform::CriticalSectionGuard guard(storage.fLock);
    instance.swap(storage.fInstance);
  }
  instance.reset();  // waits for the thread, outside the lock
}

TWatchDogInstance* TWatchDog::Peek() {
  TWatchDogStorage& storage = Storage();
  platform::CriticalSectionGuard guard(storage.fLock);
  return storage.fInstance.get();
}

namespace {
void WatchDogUnit(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&WatchDogUnit, 7); break;
    case TInitializerEvent::ieFinalize: TWatchDog::FreeInstance(); break;
    default: break;
  }
}
const TUnitRegistration gRegistration(&WatchDogUnit);
}  // namespace
