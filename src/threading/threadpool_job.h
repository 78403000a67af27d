// TPoolJob: one small unit of work for a thread pool. The pool owns a job from
// the moment it is handed over; a worker runs BeforeExecute, Execute and
// AfterExecute with its worker id, and the pool then passes the job on
// (JobFinished, JobRejected or JobDiscarded; by default to the garbage
// collector, which destroys it).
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
};
