// Method threads: a thread that runs one method once, on its own thread, when
// told to (Run), then calls a ready callback with itself. The client uses one
// to run its stop sequence off the caller's thread.
//
// The method and the callback are std::function, as TThreadEx's synchronized
// methods are: both are only ever called, never compared or removed from a
// list, so the (code, object) identity of TMethodRef buys nothing here, and a
// TMethodRef, a bound member or a lambda all convert to them.
//
// The body waits for Run or termination, whichever comes first, and then runs
// the method and the callback exactly once: a method thread terminated (or
// destroyed) before Run still runs them.
#pragma once

#include <functional>
#include <string_view>

#include "threading/synchronisation.h"
#include "threading/threadex.h"

class TAbstractMethodThread;

// Called on the method thread once the method has run (or raised).
using TMethodThreadReadyCallback = std::function<void(TAbstractMethodThread* aSender)>;
// The work of a TMethodThread.
using TMethodThreadMethod = std::function<void()>;

class TAbstractMethodThread : public TThreadEx {
  ZVF_OBJECT("TAbstractMethodThread", EThreadExException)
  ZVF_LOG_TAG("MethodThread")
 public:
  // Runs the body once Run is called. aCallback may be empty. The most
  // derived constructor completes the construction with Launch().
  TAbstractMethodThread(std::string_view aDebugName, TMethodThreadReadyCallback aCallback);
  // Terminates (which runs the method if Run never came) and waits.
  ~TAbstractMethodThread() override;

  // Lets the body run; a second call changes nothing.
  void Run();

 protected:
  // Starts the thread and returns once its body waits for Run. Until then a
  // Terminate would make the body skip Execute altogether (a thread
  // terminated before its body began never runs it), and the method would
  // never run.
  void Launch();
  // The work.
  virtual void DoMethod() = 0;
  void Execute() override;
  // Releases a body still waiting for Run.
  void TerminatedSet() override;

 private:
  const TMethodThreadReadyCallback fCallback;  // set at construction; called on the method thread
  TEventObject fRunWait;  // manual reset; set by Run and by Terminate
  TEventObject fWaiting;  // manual reset; set by the body as it begins to wait for fRunWait
};

class TMethodThread final : public TAbstractMethodThread {
  ZVF_OBJECT("TMethodThread", EThreadExException)
  ZVF_LOG_TAG("MethodThread")
 public:
  // aMethod must be assigned: raises EAssertionException "Method is not
  // assigned" otherwise. Starts running (waiting for Run) at once.
  TMethodThread(std::string_view aDebugName, TMethodThreadMethod aMethod, TMethodThreadReadyCallback aCallback);
  ~TMethodThread() override;

 protected:
  void DoMethod() override;

 private:
  const TMethodThreadMethod fMethod;  // set at construction; called on the method thread
};
