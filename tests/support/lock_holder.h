// Holds a lock on another thread from construction until destruction, so a
// test can check what a thread that does not hold it is allowed to do.
#pragma once

#include <functional>
#include <future>
#include <thread>

namespace testsupport {

class TLockHolder {
 public:
  TLockHolder(std::function<void()> aAcquire, std::function<void()> aRelease) {
    std::promise<void> held;
    std::future<void> heldFuture = held.get_future();
    std::future<void> done = fDone.get_future();
    fThread = std::thread([&held, done = std::move(done), aAcquire, aRelease]() mutable {
      aAcquire();
      held.set_value();
      done.wait();
      aRelease();
    });
    heldFuture.wait();
  }
  ~TLockHolder() {
    fDone.set_value();
    fThread.join();
  }
  TLockHolder(const TLockHolder&) = delete;
  TLockHolder& operator=(const TLockHolder&) = delete;

 private:
  std::promise<void> fDone;
  std::thread fThread;
};

}  // namespace testsupport
