// TPoolJob: one small unit of work for a thread pool. The pool owns a job from
// the moment it is handed over; a worker runs BeforeExecute, Execute and
// AfterExecute with its worker id, and the pool then passes the job on
// (JobFinished, JobRejected or JobDiscarded; by default to the garbage
// collector, which destroys it, unless the job says it may be destroyed on the
// worker that ran it).
#pragma once

#include <cstdint>

#include "utils/exceptions.h"

class TPoolJob : public TObjectEx {
  ZVF_OBJECT("TPoolJob", Exception)
 public:
  TPoolJob() = default;
  ~TPoolJob() override;

  // Called after Execute; nothing here.
  virtual void AfterExecute(uint32_t /*aWorkerId*/) {}
  // Called before Execute; nothing here.
  virtual void BeforeExecute(uint32_t /*aWorkerId*/) {}
  // The work, on the worker thread aWorkerId.
  virtual void Execute(uint32_t aWorkerId) = 0;
  // True: once run, the pool's JobFinished destroys the job on its worker
  // instead of waking the garbage collector's thread for it. Only for jobs
  // whose destruction is short and never waits for the pool (nor ends it);
  // false here.
  virtual bool FreeWhenFinished() const noexcept { return false; }
};
