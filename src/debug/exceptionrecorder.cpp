/*
 * Keeps a bounded in-memory log of info values and recorded exceptions, and passes each one on to
 * TExceptionHandler as well. One leaked recorder with its own lock holds the entries in arrival
 * order; Append drops the oldest once kMaxEntries is reached. Snapshot copies the log out and
 * Clear empties it without touching the handler's lists.
 */
#include "debug/exceptionrecorder.h"

#include <deque>

#include "debug/exceptionhandler.h"
#include "platform/platform.h"
#include "utils/exceptions.h"

namespace exceptionrecorder {

namespace {

struct TRecorder {
  platform::CriticalSection fLock;
  std::deque<TRecordEntry> fEntries;  // guarded by fLock; any thread
};

// Never destroyed: threads may still record while the process ends.
TRecorder& Recorder() {
  static TRecorder* sRecorder = new TRecorder();
  return *sRecorder;
}

// When the log is at its limit, the oldest entry goes first, so the size never passes kMaxEntries.
void Append(TRecorder& aRecorder, TRecordEntry&& aEntry) {
  if (aRecorder.fEntries.size() >= kMaxEntries) aRecorder.fEntries.pop_front();
  aRecorder.fEntries.push_back(std::move(aEntry));
}

}  // namespace

// The handler is updated first and outside this lock; only an info entry of the same name is
// updated, so an exception entry with that name is never changed.
void StoreInfo(std::u16string_view aName, std::u16string_view aValue) {
  TExceptionHandler::StoreInfo(aName, aValue);
  TRecorder& recorder = Recorder();
  const int64_t now = platform::WallClockMs();
  platform::CriticalSectionGuard guard(recorder.fLock);
  for (TRecordEntry& entry : recorder.fEntries) {
    if (entry.fKind == TRecordKind::rkInfo && entry.fName == aName) {
      entry.fValue.assign(aValue);
      entry.fModified = now;
      ++entry.fCounter;
      return;
    }
  }
  TRecordEntry entry;
  entry.fName.assign(aName);
  entry.fValue.assign(aValue);
  entry.fCreated = entry.fModified = now;
  Append(recorder, std::move(entry));
}

void StoreInfo(std::string_view aName, std::string_view aValue) {
  StoreInfo(platform::Utf8ToUtf16(std::string(aName)), platform::Utf8ToUtf16(std::string(aValue)));
}

// The report reads "<context>: <class>: <what>", matching the entry's name and value.
void HandleCaughtException(const std::exception& aException, std::string_view aContext) noexcept {
  try {
    TRecordEntry entry;
    entry.fKind = TRecordKind::rkCaughtException;
    entry.fName = platform::Utf8ToUtf16(std::string(aContext));
    entry.fValue = platform::Utf8ToUtf16(std::string(ExceptionClassName(aException)) + ": " + aException.what());
    entry.fCreated = entry.fModified = platform::WallClockMs();
    const std::string report = std::string(aContext) + ": " + platform::Utf16ToUtf8(entry.fValue);
    {
      TRecorder& recorder = Recorder();
      platform::CriticalSectionGuard guard(recorder.fLock);
      Append(recorder, std::move(entry));
    }
    // Outside the recorder's lock: a report reads the thread registry.
    TExceptionHandler::StoreException(report);
  } catch (...) {
    // Out of memory while recording an error: nothing better to do.
  }
}

// The recorder keeps the message as UTF-16, while the handler receives it unchanged.
void StoreException(std::string_view aMessage) noexcept {
  try {
    TRecordEntry entry;
    entry.fKind = TRecordKind::rkStoredException;
    entry.fValue = platform::Utf8ToUtf16(std::string(aMessage));
    entry.fCreated = entry.fModified = platform::WallClockMs();
    {
      TRecorder& recorder = Recorder();
      platform::CriticalSectionGuard guard(recorder.fLock);
      Append(recorder, std::move(entry));
    }
    TExceptionHandler::StoreException(aMessage);
  } catch (...) {
    // Out of memory while recording an error: nothing better to do.
  }
}

// Copies under the lock into a vector, oldest first, so callers can read it while others keep
// recording.
std::vector<TRecordEntry> Snapshot() {
  TRecorder& recorder = Recorder();
  platform::CriticalSectionGuard guard(recorder.fLock);
  return {recorder.fEntries.begin(), recorder.fEntries.end()};
}

// Only the recorder's log is emptied; values already passed to the handler stay there.
void Clear() {
  TRecorder& recorder = Recorder();
  platform::CriticalSectionGuard guard(recorder.fLock);
  recorder.fEntries.clear();
}

}  // namespace exceptionrecorder
