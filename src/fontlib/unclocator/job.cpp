#include "fontlib/unclocator/job.h"

#include <atomic>
#include <exception>
#include <new>

#include "fontlib/unclocator/wire.h"
#include "platform/filesystem.h"

namespace {
constexpr uint32_t kReadChunk = 1u << 20;
constexpr uint64_t k4GiB = 1ull << 32;

std::atomic<TUNCLocatorGrabberJob::TReadHook> gReadHook{nullptr};  // test-only

bool Stopping(platform::Handle aStop) { return platform::WaitOne(aStop, 0) == platform::kWaitObject0; }

}  // namespace

void TUNCLocatorGrabberJob::SetReadHookForTests(TReadHook aHook) noexcept {
  gReadHook.store(aHook, std::memory_order_release);
}

bool TUNCLocatorGrabberJob::OpenFile(const std::u16string& aPath, uint64_t aRoom, TOpenedFile& aOut) {
  platform::Result<platform::FileReader*> opened;
  {
    const platform::ErrorDialogsSuppressed quiet;
    opened = platform::FileReaderOpen(aPath);
  }
  if (!opened.Ok()) return false;
  aOut.fFile = opened.value;
  const platform::Result<uint64_t> size = platform::FileReaderSize(aOut.fFile);
  if (!size.Ok()) return false;
  if (size.value >= k4GiB || size.value > aRoom) {
    LogWarning("\"%s\" is too large to return (%d bytes)", aPath, size.value);
    return false;
  }
  aOut.fPath = aPath;
  aOut.fSize = static_cast<uint32_t>(size.value);
  return true;
}

bool TUNCLocatorGrabberJob::ReadOpened(const TOpenedFile& aFile, const TContext& aContext,
                                       TUNCLocatorGrabberRequest::TFileData& aOut, bool& aStopped) {
  aStopped = false;
  const uint32_t expected = aFile.fSize;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[expected == 0 ? 1 : expected]);
  if (!data) return false;
  uint32_t got = 0;
  while (got < expected) {
    if (TReadHook hook = gReadHook.load(std::memory_order_acquire)) hook(aFile.fPath, aContext.fStop);
    if (Stopping(aContext.fStop)) {
      aStopped = true;
      return false;
    }
    const uint32_t chunk = expected - got < kReadChunk ? expected - got : kReadChunk;
    const platform::Result<uint32_t> read = platform::FileReaderRead(aFile.fFile, data.get() + got, chunk);
    if (!read.Ok()) return false;
    if (read.value == 0) break;  // shorter than it was: what was there
    got += read.value;
  }
  aOut.fData = std::move(data);
  aOut.fSize = got;
  return true;
}

void TUNCLocatorGrabberJob::Execute(uint32_t /*aWorkerId*/) {
  TUNCLocatorGrabberRequest* request = fRequest.get();
  // The budget is the pool's, and this job may be freed (by the collector)
  // after the pool is gone: what it reserves is held here and given back,
  // with the file contents it paid for, on every way out of Execute, which
  // the pool's destruction waits for. Declared first, released last.
  TUNCLocatorReadReservation reservation;
  struct TReleaseFiles {
    TUNCLocatorGrabberRequest* fRequest;
    ~TReleaseFiles() { fRequest->ReleaseFiles(); }
  } releaseFiles{request};
  try {
    bool stopped = false;
    const bool second = !fFile2.empty();
    const uint64_t limit = GrabReplyLimit();
    // Room for file 1 leaves room for an empty second file; file 2 gets what is left.
    const uint64_t fixed = GrabReplySize(0, second, 0);
    TOpenedFile file1;
    TOpenedFile file2;
    if (!OpenFile(fFile1, limit - fixed, file1)) {
      LogError("Failed to load resource[0] from file! \"%s\"", fFile1);
    } else {
      const bool have2 = second && OpenFile(fFile2, limit - fixed - file1.fSize, file2);
      // Both files as one amount: a job never waits for bytes it holds itself.
      const uint64_t need = uint64_t{file1.fSize} + (have2 ? file2.fSize : 0);
      if (!fContext.fBudget->Reserve(need, fContext.fStop)) return;  // the pool is going: no reply
      reservation = TUNCLocatorReadReservation(fContext.fBudget, need);
      if (!ReadOpened(file1, fContext, request->fFile1, stopped)) {
        if (stopped) return;
        LogError("Failed to load resource[0] from file! \"%s\"", fFile1);
      } else if (!second) {
        request->fResult = true;
      } else if (have2 && ReadOpened(file2, fContext, request->fFile2, stopped)) {
        request->fFile2Present = true;
        request->fResult = true;
      } else {
        if (stopped) return;
        LogError("Failed to load resource[1] from file \"%s\"", fFile2);
      }
    }
  } catch (const std::exception& e) {
    LogError("UNC grabbing failed! \"%s\"", e.what());
  }
  try {
    request->Done();
  } catch (const std::exception& e) {
    LogError("UNC grab reply failed! \"%s\"", e.what());
  }
}

