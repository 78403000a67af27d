// TUNCLocatorGrabberJob: reads the one or two files of a grab request on a
// grabber pool worker, then calls the request's Done (also after a failure).
//
// A file is read whole, or not at all: one that cannot be opened or read, of
// 4 GiB or more, or too large for the reply to fit in one message is
// unreadable (the reply carries size 0, or no second file). A job opens its
// files, reserves their sizes together from the pool's read budget (one
// amount, so it never holds part of its need while waiting for the rest),
// then reads in chunks, so a stopping pool never waits for a whole large file.
// Whatever it reserved and read is given back before Execute returns: the job
// may outlive its pool (the collector frees it), the budget may not.
#pragma once

#include <cstdint>
#include <string>

#include "fontlib/unclocator/readbudget.h"
#include "fontlib/unclocator/request.h"
#include "platform/filesystem.h"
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

  // Test-only: runs on the worker before each chunk of a file is read (the
  // file's path and the pool's stop event), to hold a job inside a read.
  using TReadHook = void (*)(const std::u16string& aPath, platform::Handle aStop);
  static void SetReadHookForTests(TReadHook aHook) noexcept;

 private:
  // A file opened for reading, closed with this object.
  struct TOpenedFile {
    platform::FileReader* fFile = nullptr;
    std::u16string fPath;
    uint32_t fSize = 0;
    TOpenedFile() = default;
    TOpenedFile(const TOpenedFile&) = delete;
    TOpenedFile& operator=(const TOpenedFile&) = delete;
    ~TOpenedFile() { platform::FileReaderClose(fFile); }
  };
  // Opens aPath and takes its size into aOut when it fits in aRoom bytes.
  static bool OpenFile(const std::u16string& aPath, uint64_t aRoom, TOpenedFile& aOut);
  // Reads an opened file whole into aOut; false when it is unreadable or the
  // pool is stopping (aStopped tells which).
  static bool ReadOpened(const TOpenedFile& aFile, const TContext& aContext,
                         TUNCLocatorGrabberRequest::TFileData& aOut, bool& aStopped);

  TManagedRef<TUNCLocatorGrabberRequest> fRequest;
  std::u16string fFile1;
  std::u16string fFile2;  // empty: one file
  TContext fContext;
};
