#include "fontlib/unclocator/job.h"

#include <exception>
#include <new>

#include "fontlib/unclocator/wire.h"
#include "platform/filesystem.h"

namespace {
constexpr uint32_t kReadChunk = 1u << 20;
constexpr uint64_t k4GiB = 1ull << 32;

bool Stopping(platform::Handle aStop) { return platform::WaitOne(aStop, 0) == platform::kWaitObject0; }

class TOpenFile {
 public:
  explicit TOpenFile(platform::FileReader* aFile) : fFile(aFile) {}
  ~TOpenFile() { platform::FileReaderClose(fFile); }
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;
  platform::FileReader* get() const { return fFile; }

 private:
  platform::FileReader* fFile;
};
}  // namespace

bool TUNCLocatorGrabberJob::ReadWhole(const std::u16string& aPath, uint64_t aRoom, const TContext& aContext,
                                      TUNCLocatorGrabberRequest::TFileData& aOut, bool& aStopped) {
  aStopped = false;
  platform::Result<platform::FileReader*> opened;
  {
    const platform::ErrorDialogsSuppressed quiet;
    opened = platform::FileReaderOpen(aPath);
  }
  if (!opened.Ok()) return false;
  const TOpenFile file(opened.value);
  const platform::Result<uint64_t> size = platform::FileReaderSize(file.get());
  if (!size.Ok()) return false;
  if (size.value >= k4GiB || size.value > aRoom) {
    LogWarning("\"%s\" is too large to return (%d bytes)", aPath, size.value);
    return false;
  }
  if (!aContext.fBudget->Reserve(size.value, aContext.fStop)) {
    aStopped = true;
    return false;
  }
  TUNCLocatorReadReservation reservation(aContext.fBudget, size.value);
  const uint32_t expected = static_cast<uint32_t>(size.value);
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[expected == 0 ? 1 : expected]);
  if (!data) return false;
  uint32_t got = 0;
  while (got < expected) {
    if (Stopping(aContext.fStop)) {
      aStopped = true;
      return false;
    }
    const uint32_t chunk = expected - got < kReadChunk ? expected - got : kReadChunk;
    const platform::Result<uint32_t> read = platform::FileReaderRead(file.get(), data.get() + got, chunk);
    if (!read.Ok()) return false;
    if (read.value == 0) break;  // shorter than it was: what was there
    got += read.value;
  }
  aOut.fData = std::move(data);
  aOut.fSize = got;
  aOut.fReservation = std::move(reservation);
  return true;
}

void TUNCLocatorGrabberJob::Execute(uint32_t /*aWorkerId*/) {
  TUNCLocatorGrabberRequest* request = fRequest.get();
  try {
    bool stopped = false;
    const bool second = !fFile2.empty();
    const uint64_t limit = GrabReplyLimit();
    // Room for file 1 leaves room for an empty second file; file 2 gets what is left.
    const uint64_t fixed = GrabReplySize(0, second, 0);
    if (!ReadWhole(fFile1, limit - fixed, fContext, request->fFile1, stopped)) {
      if (stopped) return;  // the pool is going: no reply
      LogError("Failed to load resource[0] from file! \"%s\"", fFile1);
    } else if (!second) {
      request->fResult = true;
    } else if (ReadWhole(fFile2, limit - fixed - request->fFile1.fSize, fContext, request->fFile2, stopped)) {
      request->fFile2Present = true;
      request->fResult = true;
    } else {
      if (stopped) return;
      LogError("Failed to load resource[1] from file \"%s\"", fFile2);
    }
  } catch (const std::exception& e) {
    LogError("UNC grabbing failed! \"%s\"", e.what());
  }
  try {
    request->Done();
  } catch (const std::exception& e) {
    LogError("UNC grab reply failed! \"%s\"", e.what());
  }
  request->ReleaseFiles();
}
