// A window a test holds another thread in. The held thread calls Enter() on
// its side: it says it is in, then waits (bounded) until the test lets it go.
// The test waits with WaitEntered and lets it go with Leave. Sides share the
// window, so a callback that outlives the test's scope still finds it; the
// test's THeldWindow lets a held thread go when it ends (never leaves one
// held).
#pragma once

#include <cstdint>
#include <memory>

#include "threading/synchronisation.h"

namespace testsupport {

class THeldWindow {
  struct TEvents {
    TEventObject fEntered{"Test.held", false, false};
    TEventObject fLeave{"Test.release", false, false};
  };

 public:
  // What the held thread runs; copied into callbacks.
  class TSide {
   public:
    // True when let go within aTimeoutMs.
    bool Enter(uint32_t aTimeoutMs) const {
      fEvents->fEntered.Signal();
      return fEvents->fLeave.WaitFor(aTimeoutMs);
    }

   private:
    friend class THeldWindow;
    explicit TSide(std::shared_ptr<TEvents> aEvents) : fEvents(std::move(aEvents)) {}
    std::shared_ptr<TEvents> fEvents;
  };

  THeldWindow() = default;
  ~THeldWindow() { Leave(); }
  THeldWindow(const THeldWindow&) = delete;
  THeldWindow& operator=(const THeldWindow&) = delete;

  TSide Side() const { return TSide(fEvents); }
  // True when the held thread entered within aTimeoutMs.
  bool WaitEntered(uint32_t aTimeoutMs) { return fEvents->fEntered.WaitFor(aTimeoutMs); }
  void Leave() { fEvents->fLeave.Signal(); }

 private:
  std::shared_ptr<TEvents> fEvents = std::make_shared<TEvents>();
};

}  // namespace testsupport
