// TThreadEx: a named thread object whose life cycle (created, started, paused,
// terminating, terminated, finished) is explicit and shows in the thread
// registry. Its OS thread is a TSubThread that registers the thread, waits
// until it is started, runs Execute and records how it ended.
//
// Construction and destruction in C++ (the base cannot see the end of a
// subclass's constructor nor the start of its destructor):
// - The OS thread starts in the TThreadEx constructor but runs nothing of
//   Execute until the thread is started. A thread constructed with
//   aSuspended = false starts in AfterConstruction(), which the creator calls
//   once the most derived constructor has finished; TThreadEx::Create<T>(...)
//   does both. A final class may call AfterConstruction() as the last
//   statement of its own constructor.
// - A subclass destructor calls TerminateAndWait() before it tears down what
//   Execute uses; ~TThreadEx terminates and waits as a last resort, when the
//   subclass's part is already gone.
// - A TThreadEx must not be destroyed from its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "threading/threadlist.h"
#include "utils/exceptions.h"

ZVF_DECLARE_EXCEPTION(EThreadExException, Exception);
ZVF_DECLARE_EXCEPTION(ESynchronizedException, Exception);

class TThreadEx;

// A method run on the main thread by Synchronize.
using TThreadMethod = std::function<void()>;

// The OS thread of one TThreadEx (not owned by it the other way round).
class TSubThread {
 public:
  TSubThread(TThreadEx* aThreadEx, bool aNeedsCom) : fNeedsCom(aNeedsCom), fThreadEx(aThreadEx) {}
  // Waits until the OS thread has ended, then closes its handle.
  ~TSubThread();
  TSubThread(const TSubThread&) = delete;
  TSubThread& operator=(const TSubThread&) = delete;

  // Starts the OS thread; returns its id (0 when it could not be started).
  uint32_t Start();
  TThreadEx* ThreadEx() const noexcept { return fThreadEx; }
  // The sub-thread the calling thread runs on, or null.
  static TSubThread* Current() noexcept;

 private:
  static void Run(void* aSelf);
  void Body() noexcept;

  const bool fNeedsCom;         // initialise the component-object runtime on the thread
  TThreadEx* const fThreadEx;   // the owner
  platform::Handle fHandle = platform::kNoHandle;  // set by Start, before any other thread needs it
};

class TThreadEx : public TObjectEx {
  ZVF_OBJECT("TThreadEx", EThreadExException)
  ZVF_LOG_TAG("TThreadEx")
 public:
  // Starts the OS thread; it runs Execute once started (see above).
  explicit TThreadEx(std::u16string_view aName, bool aSuspended = true, bool aNeedsCom = false);
  explicit TThreadEx(std::string_view aName, bool aSuspended = true, bool aNeedsCom = false);  // UTF-8
  ~TThreadEx() override;

  // Constructs T and completes the construction (starts it unless it was
  // constructed suspended).
  template <class T, class... Args>
  static std::unique_ptr<T> Create(Args&&... aArgs) {
    auto thread = std::make_unique<T>(std::forward<Args>(aArgs)...);
    thread->AfterConstruction();
    return thread;
  }
  // Starts the thread unless it was constructed suspended; idempotent.
  void AfterConstruction();

  // Lets the thread run (a paused thread continues at its Terminated check).
  void Start();
  void Resume() { Start(); }
  // The thread stops at its next Terminated check.
  void Pause();
  void Suspend() { Pause(); }
  bool Running() const;
  bool Suspended() const { return !Running(); }
  // On the thread itself this first waits while the thread is paused.
  bool Terminated();
  // Sets the flag, wakes a paused thread, calls TerminatedSet; does not wait.
  void Terminate();
  // Waits until the thread body has ended. On the main thread the pending
  // synchronized calls are run while waiting, so a thread blocked in
  // Synchronize can finish.
  bool WaitFor(uint32_t uTimeOut);
  bool WaitFor() { return WaitFor(platform::kInfinite); }

  static void Sleep(uint32_t aMilliseconds) { platform::SleepMs(aMilliseconds); }

  // Runs aMethod on the main thread and waits for it (see threadex.cpp). An
  // exception of aMethod is raised again as ESynchronizedException.
  static void Synchronize(const TThreadMethod& aMethod, std::string_view aMethodName = {});
  // Runs the synchronized calls queued for the main thread; call it from the
  // host's main loop. Does nothing on other threads. True when any ran.
  static bool CheckSynchronize();

  const std::u16string& Name() const noexcept { return fName; }
  int32_t Id() const noexcept { return fId; }
  uint32_t ThreadId() const noexcept { return fThreadId; }
  bool Finished() const noexcept { return fFinished.load(std::memory_order_acquire); }

 protected:
  // Called by Terminate after the flag is set (any thread).
  virtual void TerminatedSet() {}
  // Called by a Terminate that finds the thread already terminated (another
  // caller may still be inside TerminatedSet); nothing here.
  virtual void TerminatedAgain() {}
  // The thread body.
  virtual void Execute() = 0;
  // For subclass destructors: terminate and wait until the body has ended.
  void TerminateAndWait();

 private:
  friend class TSubThread;
  void ReportToManager(TThreadExWaitState aState, bool aActive, const char* aText) const noexcept;

  std::unique_ptr<TSubThread> fOsThread;  // set before the OS thread starts
  const std::u16string fName;
  int32_t fId = 0;          // object id; set before the OS thread starts
  uint32_t fThreadId = 0;   // OS thread id; set by the constructor, read by other threads only
  std::atomic<bool> fTerminated{false};
  platform::Handle fSleepEvent;  // manual reset; set = may run
  platform::Handle fTermEvent;   // manual reset; set when the body has ended
  const bool fSuspended;
  std::atomic<bool> fFinished{false};
};

// A thread whose Execute raises the general exception class with fError (a
// forced crash, recorded like any exception of a thread body). Starts at once.
class TCrashInstance final : public TThreadEx {
  ZVF_OBJECT("TCrashInstance", EThreadExException)
 public:
  explicit TCrashInstance(std::u16string aError);
  ~TCrashInstance() override;

 protected:
  void Execute() override;

 private:
  const std::u16string fError;
};
