// TUNCLocatorGrabberJob: reads the one or two files of a grab request on a
// grabber pool worker, then calls the request's Done (also after a failure).
//
// A file is read whole, or not at all: one that cannot be opened or read, of
// 4 GiB or more, or too large for the reply to fit in one message is
// unreadable (the reply carries size 0, or no second file). Reads reserve the
// file's size from the pool's read budget first and go in chunks, so a
// stopping pool never waits for a whole large file.
#pragma once

#include <cstdint>
#include <string>

#include "fontlib/unclocator/readbudget.h"
#include "fontlib/unclocator/request.h"
#include "threading/threadpool_job.h"

class TUNCLocatorGrabberJob final : public TPoolJob {
  ZVF_OBJECT("TUNCLocatorGrabberJob", Exception)
  ZVF_LOG_TAG("Nodes.UNCLocator")
 public:
  // What a job needs from its pool: the budget and the stop event (manual reset).
  struct TContext {
    TUNCLocatorReadBudget* fBudget;
    platform::Handle fStop;
  };

  TUNCLocatorGrabberJob(TUNCLocatorGrabberRequest* aRequest, std::u16string aFile1, std::u16string aFile2,
                        TContext aContext)
      : fRequest(TManagedRef<TUNCLocatorGrabberRequest>::Share(aRequest)),
        fFile1(std::move(aFile1)),
        fFile2(std::move(aFile2)),
        fContext(aContext) {}

  void Execute(uint32_t aWorkerId) override;

  // Reads aPath whole into aOut when it fits in aRoom bytes; false when it is
  // unreadable or the pool is stopping (aStopped tells which).
  static bool ReadWhole(const std::u16string& aPath, uint64_t aRoom, const TContext& aContext,
                        TUNCLocatorGrabberRequest::TFileData& aOut, bool& aStopped);

 private:
  TManagedRef<TUNCLocatorGrabberRequest> fRequest;
  std::u16string fFile1;
  std::u16string fFile2;  // empty: one file
  TContext fContext;
};
