#include "fontlib/threadreaper.h"

#include <mutex>
#include <utility>
#include <vector>

#include "debug/exceptionrecorder.h"
#include "platform/platform.h"

namespace threadreaper {

namespace {

struct TKept {
  std::mutex fLock;
  std::vector<std::unique_ptr<TThreadEx>> fThreads;  // guarded by fLock; any thread
};

// Never destroyed: see the header.
TKept& Kept() {
  static TKept* sKept = new TKept();
  return *sKept;
}

bool IsCallingThread(const TThreadEx& aThread) { return aThread.ThreadId() == platform::CurrentThreadId(); }

// Takes out of the list the threads aFree selects, to be freed outside the lock
// (freeing waits for the thread).
template <class Select>
std::vector<std::unique_ptr<TThreadEx>> TakeOut(Select aFree) {
  TKept& kept = Kept();
  std::vector<std::unique_ptr<TThreadEx>> out;
  std::lock_guard<std::mutex> guard(kept.fLock);
  for (auto it = kept.fThreads.begin(); it != kept.fThreads.end();) {
    if (!IsCallingThread(**it) && aFree(**it)) {
      out.push_back(std::move(*it));
      it = kept.fThreads.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

}  // namespace

void Keep(std::unique_ptr<TThreadEx> aThread) {
  if (aThread) {
    TKept& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.fLock);
    kept.fThreads.push_back(std::move(aThread));
  }
  TakeOut([](const TThreadEx& aKept) { return aKept.Finished(); });
}

void FreeAll() noexcept {
  try {
    TakeOut([](const TThreadEx&) { return true; });
  } catch (const std::exception& e) {
    exceptionrecorder::HandleCaughtException(e, "threadreaper.FreeAll");
  }
}

size_t Count() {
  TKept& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.fLock);
  return kept.fThreads.size();
}

}  // namespace threadreaper
