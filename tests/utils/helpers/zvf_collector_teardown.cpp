// Frees the process's garbage collector while the collector thread is freeing
// an object whose destructor hands another object to the collector, with that
// hand-over held between its state check and the singleton's section. Freeing
// waits for the collector thread, so the hand-over must not wait for the
// freeing. Exit codes:
//   0  FreeInstance returned and the second object was freed
//   4  the second object was not freed
// A deadlock shows as a process that does not end.
#include <atomic>
#include <thread>

#include "platform/platform.h"
#include "utils/garbagecollector.h"

namespace {

platform::Handle gChecked = platform::EventCreate(true, false);
platform::Handle gGo = platform::EventCreate(true, false);
platform::Handle gFreeing = platform::EventCreate(true, false);
std::atomic<uint32_t> gCollectorThread{0};
std::atomic<bool> gSecondFreed{false};

struct TSecond : TObjectEx {
  ~TSecond() override { gSecondFreed = true; }
};
struct TFirst : TObjectEx {
  ~TFirst() override { TGarbageCollector::Collect(new TSecond()); }
};

// On the collector thread only: hold the hand-over until the freeing began.
void HoldCollectorThread() {
  if (platform::CurrentThreadId() != gCollectorThread.load()) return;
  platform::EventSet(gChecked);
  platform::WaitOne(gGo, platform::kInfinite);
}
void NoteFreeing() { platform::EventSet(gFreeing); }

}  // namespace

int main() {
  gCollectorThread = TGarbageCollector::Instance()->ThreadId();
  TGarbageCollector::sAfterStateCheckForTests = &HoldCollectorThread;
  TGarbageCollector::sFreeingForTests = &NoteFreeing;
  TGarbageCollector::Collect(new TFirst());
  platform::WaitOne(gChecked, platform::kInfinite);
  std::thread freeing([] { TGarbageCollector::FreeInstance(); });
  platform::WaitOne(gFreeing, platform::kInfinite);
  platform::EventSet(gGo);
  freeing.join();
  return gSecondFreed.load() ? 0 : 4;
}
