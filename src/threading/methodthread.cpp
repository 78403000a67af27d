#include "threading/methodthread.h"

#include <exception>
#include <string>

TAbstractMethodThread::TAbstractMethodThread(std::string_view aDebugName, TMethodThreadReadyCallback aCallback)
    : TThreadEx(aDebugName, false, false),
      fCallback(std::move(aCallback)),
      fRunWait(std::string(aDebugName) + ".fRunWait", false, false),
      fWaiting(std::string(aDebugName) + ".fWaiting", false, false) {}

TAbstractMethodThread::~TAbstractMethodThread() { TerminateAndWait(); }

void TAbstractMethodThread::Launch() {
  AfterConstruction();
  // The body signals at once; the second condition only covers a body that
  // failed before Execute (it could not register), which signals nothing.
  while (!fWaiting.WaitFor(1000)) {
    if (Finished()) break;
  }
}

void TAbstractMethodThread::Run() { fRunWait.Signal(); }

void TAbstractMethodThread::TerminatedSet() { fRunWait.Signal(); }

void TAbstractMethodThread::Execute() {
  fWaiting.Signal();
  // No termination check after the wait: termination before Run still runs
  // the method once.
  fRunWait.WaitFor();
  try {
    DoMethod();
  } catch (const std::exception& e) {
    LogError("TAbstractMethodThread.DoMethod raised exception: %s", e.what());
  } catch (...) {
    LogError("TAbstractMethodThread.DoMethod raised exception: %s", "unknown exception");
  }
  if (fCallback) fCallback(this);
}

// ---------------------------------------------------------------------------
TMethodThread::TMethodThread(std::string_view aDebugName, TMethodThreadMethod aMethod,
                             TMethodThreadReadyCallback aCallback)
    : TAbstractMethodThread(aDebugName, std::move(aCallback)), fMethod(std::move(aMethod)) {
  Assert(static_cast<bool>(fMethod), "Method is not assigned");
  Launch();
}

// The body calls DoMethod, which uses fMethod: end it before fMethod goes.
TMethodThread::~TMethodThread() { TerminateAndWait(); }

void TMethodThread::DoMethod() {
  LogInfo("TMethodThread.DoMethod");
  if (fMethod) fMethod();
}
