// The process-wide thread registry: one record per registered thread with its
// state, whether it is blocked, on what and since when. The error report
// prints it (Output) to explain a hang.
//
// Records are never removed, so a pointer to one stays valid for the life of
// its registry. The state part of a record changes rarely (thread life cycle)
// and is guarded by the registry's lock. The blocked part changes on every
// lock and wait of the thread, so it is written lock-free by the thread itself
// (the only writer) under a sequence counter and read by Output from any
// thread; a thread finds its own record once and keeps it in a thread-local
// cache that a registry generation counter invalidates.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// The state of a registered thread, as the registry and the reports show it.
enum class TThreadExWaitState : uint8_t {
  wsInitializing = 0,
  wsTerminating = 1,
  wsTerminated = 2,
  wsBlocked = 3,
  wsRunning = 4,
  wsSleeping = 5,
  wsFinished = 6,
};

// "Initializing", "Terminating", ... ("Unknown" outside the enumeration).
const char* WaitStateDisplayName(TThreadExWaitState aState) noexcept;

namespace threading {

class TThreadList;
class TThreadObject;

namespace detail {
// The calling thread's record in one registry, valid while the registry
// generation is unchanged (see TThreadList::CallerRecord).
struct TCallerCache {
  const TThreadList* list = nullptr;
  uint64_t generation = 0;
  TThreadObject* record = nullptr;
};
extern thread_local constinit TCallerCache tCallerCache;
// Moves on every registration anywhere (and on every new or freed registry).
extern std::atomic<uint64_t> gGeneration;
}  // namespace detail

// One registered thread.
class TThreadObject {
 public:
  // The longest object name a blocked text keeps (longer names are cut).
  static constexpr size_t kMaxSubjectLength = 160;

  TThreadObject(const void* aThread, uint32_t aThreadId, std::u16string aThreadName, int64_t aNow);
  TThreadObject(const TThreadObject&) = delete;
  TThreadObject& operator=(const TThreadObject&) = delete;

  // Fixed at registration; any thread may read them.
  const void* Thread() const noexcept { return fThread; }  // the platform thread object, or null
  uint32_t ThreadId() const noexcept { return fThreadId; }
  const std::u16string& ThreadName() const noexcept { return fThreadName; }

  // The blocked part, readable from any thread (a consistent snapshot).
  struct TBlockedState {
    bool ThreadBlocked = false;
    int64_t LastBlockedChange = 0;  // wall clock ms; when the thread last became blocked
    std::u16string ThreadBlockedInfo;
  };
  TBlockedState BlockedState() const;

 private:
  friend class TThreadList;

  // Writer side of the blocked part: only the thread this record belongs to.
  // aSubjectId > 0 names an object whose text is copied only when it differs
  // from the last one; kFreeText copies aSubject every time; kNoSubject
  // clears it. aVerb must be a static text (or null).
  static constexpr int32_t kFreeText = 0;
  static constexpr int32_t kNoSubject = -1;
  // Inline: it runs on every lock and wait. The writer reads back only its own
  // stores, so its loads are relaxed. A report that leaves an unblocked thread
  // unblocked changes nothing that is ever shown (an unblocked thread's text
  // is not printed), so it writes nothing: the text of an unblocked thread is
  // that of the report that ended its last wait.
  void SetBlocked(bool aBlocked, const char* aVerb, int32_t aSubjectId, std::u16string_view aSubject) noexcept {
    if (!aBlocked && !fBlocked.load(std::memory_order_relaxed)) return;
    uint32_t slot = 0;
    if (aSubjectId > 0 && fSlots[0].fId.load(std::memory_order_relaxed) == aSubjectId) {
      slot = 0;
    } else if (aSubjectId > 0 && fSlots[1].fId.load(std::memory_order_relaxed) == aSubjectId) {
      slot = 1;
    } else if (aSubjectId == kNoSubject) {
      slot = fSubjectSlot.load(std::memory_order_relaxed);
    } else {
      slot = WriteSubject(aSubjectId, aSubject);
    }
    // Only a blocked thread's time is ever shown: read the clock only then.
    const int64_t now = aBlocked ? platform::WallClockMs() : 0;
    const uint32_t seq = fBlockedSeq.load(std::memory_order_relaxed);
    fBlockedSeq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    fBlocked.store(aBlocked, std::memory_order_relaxed);
    fBlockedVerb.store(aVerb, std::memory_order_relaxed);
    if (aBlocked) fLastBlockedChange.store(now, std::memory_order_relaxed);
    fSubjectId.store(aSubjectId, std::memory_order_relaxed);
    fSubjectSlot.store(slot, std::memory_order_relaxed);
    fBlockedSeq.store(seq + 2, std::memory_order_release);
  }
  // Copies a name into the slot the core does not point to; returns the slot.
  uint32_t WriteSubject(int32_t aSubjectId, std::u16string_view aSubject) noexcept;

  const void* const fThread;
  const uint32_t fThreadId;
  const std::u16string fThreadName;

  // State part: guarded by the owning TThreadList's fSection.
  int64_t fLastStateChange;
  TThreadExWaitState fThreadState = TThreadExWaitState::wsInitializing;
  std::u16string fThreadStateInfo;

  // Blocked part, written only by the record's own thread and read by any
  // thread; every field is atomic, so readers race with nothing.
  // - The core (flag, verb, time, which object, which slot) is a few words
  //   written between two increments of fBlockedSeq (odd while writing); a
  //   reader retries when the counter moved, and its window is a few loads.
  // - The object's name sits in one of two slots that remember the last two
  //   objects by id, each under its own counter: a thread going back and
  //   forth between two locks rewrites no name, and a slot is rewritten only
  //   when it is not the one the core points to.
  struct TSubjectSlot {
    std::atomic<uint32_t> fSeq{0};
    std::atomic<int32_t> fId{kNoSubject};
    std::atomic<uint32_t> fLength{0};
    std::atomic<char16_t> fText[kMaxSubjectLength] = {};
  };
  std::atomic<uint32_t> fBlockedSeq{0};
  std::atomic<bool> fBlocked{false};
  std::atomic<const char*> fBlockedVerb{nullptr};
  std::atomic<int64_t> fLastBlockedChange{0};
  std::atomic<int32_t> fSubjectId{kNoSubject};
  std::atomic<uint32_t> fSubjectSlot{0};
  TSubjectSlot fSlots[2];
};

// A snapshot of one record, for reports and tests.
struct TThreadObjectSnapshot {
  const void* Thread = nullptr;
  uint32_t ThreadId = 0;
  std::u16string ThreadName;
  int64_t LastStateChange = 0;
  int64_t LastBlockedChange = 0;
  TThreadExWaitState ThreadState = TThreadExWaitState::wsInitializing;
  std::u16string ThreadStateInfo;
  bool ThreadBlocked = false;
  std::u16string ThreadBlockedInfo;
};

class TThreadList {
 public:
  // The name under which the thread that loaded the library is registered.
  static constexpr char16_t kMainThreadName[] = u"Main Thread";

  TThreadList();
  ~TThreadList();
  TThreadList(const TThreadList&) = delete;
  TThreadList& operator=(const TThreadList&) = delete;

  // The process-wide registry. Created when the library loads (registering
  // the loading thread as kMainThreadName) and never destroyed, so that a
  // thread still running at unload never reports into freed records.
  static TThreadList& Instance() {
    static TThreadList* const sInstance = CreateInstance();
    return *sInstance;
  }

  // Appends a record (wsInitializing, now, not blocked) unless a record of the
  // same platform thread object exists that is not wsTerminated.
  void AddThread(const void* aThread, uint32_t aThreadId, std::u16string aThreadName);
  // Sets state, text and time of the newest record with this id; unknown ids
  // are ignored.
  void SetThreadState(uint32_t aThreadId, TThreadExWaitState aThreadState, std::u16string_view aInfo);
  // The calling thread's newest record: blocked flag, text (copied) and time.
  void SetThreadWaitState(bool aBlocked, std::u16string_view aInfo) noexcept;
  // The same with a static text, alone or followed by " " + an object's name.
  // The name is copied only when aObjectId differs from the record's last
  // one, so repeated waits on one object cost no copy and no allocation.
  void SetThreadWaitState(bool aBlocked, const char* aStaticInfo) noexcept;
  void SetThreadWaitState(bool aBlocked, const char* aStaticInfo, int32_t aObjectId,
                          const std::u16string& aObjectName) noexcept {
    // Ids of registered objects are positive; anything else is copied as text.
    if (TThreadObject* record = CallerRecord()) {
      record->SetBlocked(aBlocked, aStaticInfo, aObjectId > 0 ? aObjectId : TThreadObject::kFreeText, aObjectName);
    }
  }
  // The calling thread's newest record, or null.
  TThreadObject* GetCurrentThreadObject() noexcept;

  // Appends one line per record, in registration order.
  void Output(std::vector<std::u16string>& aStringList) const;
  std::vector<TThreadObjectSnapshot> Snapshot() const;
  size_t Count() const;

 private:
  static TThreadList* CreateInstance();
  TThreadObject* FindNewestLocked(uint32_t aThreadId) const noexcept ZVF_REQUIRES(fSection);
  // The calling thread's newest record (or null), from the thread's cache
  // while no registration happened since it was filled: one thread-local
  // compare and one atomic load on every report.
  TThreadObject* CallerRecord() noexcept {
    const detail::TCallerCache& cache = detail::tCallerCache;
    if (cache.list == this && cache.generation == detail::gGeneration.load(std::memory_order_acquire)) {
      return cache.record;
    }
    return CallerRecordSlow();
  }
  TThreadObject* CallerRecordSlow() noexcept;
  TThreadObjectSnapshot SnapshotLocked(const TThreadObject& aRecord) const ZVF_REQUIRES(fSection);

  mutable platform::CriticalSection fSection;
  std::vector<std::unique_ptr<TThreadObject>> fThreads ZVF_GUARDED_BY(fSection);  // records never move
};

// "yyyy-mm-dd hh:nn:ss:zzz" in local time.
std::u16string FormatRegistryTime(int64_t aWallClockMs);

}  // namespace threading
