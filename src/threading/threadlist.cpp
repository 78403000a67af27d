/*
 * Keeps a registry of thread records and prints it. Each record holds a lifecycle state that is
 * changed under fSection, plus a blocked state that each thread writes for itself and that readers
 * copy without a lock. A thread finds its own record through a thread-local cache, which is
 * searched again only when gGeneration has moved. gGeneration moves when a list is created or
 * destroyed and on each registration. Snapshot copies every record under the lock, and Output
 * formats those copies into one line per thread.
 */
#include "threading/threadlist.h"

#include <cstdio>
#include <new>

const char* WaitStateDisplayName(TThreadExWaitState aState) noexcept {
  switch (aState) {
    case TThreadExWaitState::wsInitializing: return "Initializing";
    case TThreadExWaitState::wsTerminating: return "Terminating";
    case TThreadExWaitState::wsTerminated: return "Terminated";
    case TThreadExWaitState::wsBlocked: return "Blocked";
    case TThreadExWaitState::wsRunning: return "Running";
    case TThreadExWaitState::wsSleeping: return "Sleeping";
    case TThreadExWaitState::wsFinished: return "Finished";
  }
  // Reached only for a value outside the listed enumerators.
  return "Unknown";
}

namespace threading {

namespace detail {
// A thread's cached "my record" (or "no record") is re-checked only when this
// moved.
std::atomic<uint64_t> gGeneration{1};
// Also holds the list that was searched, so a cache filled for one TThreadList is not taken as
// valid for another.
thread_local constinit TCallerCache tCallerCache;
}  // namespace detail

using detail::gGeneration;

namespace {

void AppendAscii(std::u16string& aText, const char* aAscii) {
  // Widens byte by byte; the unsigned cast maps bytes of 0x80 and above to U+0080..U+00FF instead
  // of negative values.
  for (; *aAscii != '\0'; ++aAscii) aText.push_back(static_cast<unsigned char>(*aAscii));
}

std::u16string Hex8(uint32_t aValue) {
  char text[16];
  // Zero-padded, upper-case, eight digits: 0x1A2B gives "00001A2B".
  std::snprintf(text, sizeof text, "%08X", aValue);
  std::u16string result;
  AppendAscii(result, text);
  return result;
}

}  // namespace

std::u16string FormatRegistryTime(int64_t aWallClockMs) {
  const platform::LocalDateTime t = platform::ToLocalDateTime(aWallClockMs);
  char text[48];
  // Milliseconds follow a colon, not a dot; each field is zero-padded to its width.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  std::u16string result;
  AppendAscii(result, text);
  return result;
}

// ---------------------------------------------------------------------------
TThreadObject::TThreadObject(const void* aThread, uint32_t aThreadId, std::u16string aThreadName, int64_t aNow)
    : fThread(aThread), fThreadId(aThreadId), fThreadName(std::move(aThreadName)), fLastStateChange(aNow) {}

uint32_t TThreadObject::WriteSubject(int32_t aSubjectId, std::u16string_view aSubject) noexcept {
  // Writes the slot that readers are not pointed at. With fSubjectSlot at 0 it fills slot 1, and
  // the returned index is left for the caller to publish.
  const uint32_t slot = fSubjectSlot.load(std::memory_order_relaxed) ^ 1u;
  TSubjectSlot& target = fSlots[slot];
  const uint32_t seq = target.fSeq.load(std::memory_order_relaxed);
  // An odd sequence marks the slot as being written. A seq of 4 becomes 5 here and 6 at the end,
  // so a reader that saw 4, or saw 5, rejects its copy.
  target.fSeq.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  // Longer subjects are cut to kMaxSubjectLength characters.
  const size_t length = aSubject.size() < kMaxSubjectLength ? aSubject.size() : kMaxSubjectLength;
  for (size_t i = 0; i < length; ++i) target.fText[i].store(aSubject[i], std::memory_order_relaxed);
  target.fLength.store(static_cast<uint32_t>(length), std::memory_order_relaxed);
  target.fId.store(aSubjectId, std::memory_order_relaxed);
  target.fSeq.store(seq + 2, std::memory_order_release);
  return slot;
}

TThreadObject::TBlockedState TThreadObject::BlockedState() const {
  TBlockedState state;
  const char* verb = nullptr;
  char16_t subject[kMaxSubjectLength];
  uint32_t length = 0;
  // The windows a reader must fit in are a few loads long, so a retry is
  // rare even against a thread that locks in a tight loop. Should a reader
  // keep losing (the writer preempted mid-update), it prints the last core it
  // read without the object's name rather than wait: this is a diagnostic.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint32_t before = fBlockedSeq.load(std::memory_order_acquire);
    const bool blocked = fBlocked.load(std::memory_order_relaxed);
    const char* coreVerb = fBlockedVerb.load(std::memory_order_relaxed);
    const int64_t time = fLastBlockedChange.load(std::memory_order_relaxed);
    const int32_t id = fSubjectId.load(std::memory_order_relaxed);
    const uint32_t slotIndex = fSubjectSlot.load(std::memory_order_relaxed) & 1u;
    std::atomic_thread_fence(std::memory_order_acquire);
    // Odd means a write was in progress; a changed value means one happened during the reads. In
    // both cases the copy is discarded.
    if ((before & 1u) != 0 || fBlockedSeq.load(std::memory_order_relaxed) != before) continue;
    state.ThreadBlocked = blocked;
    state.LastBlockedChange = time;
    verb = coreVerb;
    length = 0;
    // A static verb with no subject needs no slot read.
    if (id == kNoSubject) break;
    const TSubjectSlot& slot = fSlots[slotIndex];
    const uint32_t slotBefore = slot.fSeq.load(std::memory_order_acquire);
    const int32_t slotId = slot.fId.load(std::memory_order_relaxed);
    uint32_t slotLength = slot.fLength.load(std::memory_order_relaxed);
    if (slotLength > kMaxSubjectLength) slotLength = kMaxSubjectLength;
    for (uint32_t i = 0; i < slotLength; ++i) subject[i] = slot.fText[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // The slot must be stable and must still carry the id the core named. Otherwise the slot was
    // reused for a newer subject, and the whole read is retried.
    if ((slotBefore & 1u) == 0 && slot.fSeq.load(std::memory_order_relaxed) == slotBefore && slotId == id) {
      length = slotLength;
      break;
    }
  }
  // Null when every attempt lost at the core check; the default state is then returned.
  if (verb != nullptr) {
    AppendAscii(state.ThreadBlockedInfo, verb);
    if (length > 0) state.ThreadBlockedInfo.push_back(u' ');
  }
  state.ThreadBlockedInfo.append(subject, length);
  return state;
}

// ---------------------------------------------------------------------------
TThreadList::TThreadList() { gGeneration.fetch_add(1, std::memory_order_acq_rel); }

// Moving the generation here makes every thread's cache refill before it is used again.
TThreadList::~TThreadList() { gGeneration.fetch_add(1, std::memory_order_acq_rel); }

TThreadList* TThreadList::CreateInstance() {
  auto* list = new TThreadList();
  // The main thread has no thread object, so its record has a null pointer and is never treated as
  // a duplicate.
  list->AddThread(nullptr, platform::CurrentThreadId(), kMainThreadName);
  return list;
}

namespace {
// Creates the registry while the library loads, on the loading thread.
[[maybe_unused]] const TThreadList& gRegistryAtLoad = TThreadList::Instance();
}  // namespace

void TThreadList::AddThread(const void* aThread, uint32_t aThreadId, std::u16string aThreadName) {
  platform::CriticalSectionGuard guard(fSection);
  if (aThread != nullptr) {
    for (const auto& record : fThreads) {
      // A thread object is registered again only after its earlier record reached wsTerminated.
      // The old record stays in the list.
      if (record->fThread == aThread && record->fThreadState != TThreadExWaitState::wsTerminated) return;
    }
  }
  fThreads.push_back(std::make_unique<TThreadObject>(aThread, aThreadId, std::move(aThreadName), platform::WallClockMs()));
  // Bumped under the lock, so a thread cached as having "no record" searches again and finds the
  // new one.
  gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

TThreadObject* TThreadList::FindNewestLocked(uint32_t aThreadId) const noexcept {
  // Searches newest first, so a reused OS thread id resolves to its latest record.
  for (auto it = fThreads.rbegin(); it != fThreads.rend(); ++it) {
    if ((*it)->fThreadId == aThreadId) return it->get();
  }
  return nullptr;
}

void TThreadList::SetThreadState(uint32_t aThreadId, TThreadExWaitState aThreadState, std::u16string_view aInfo) {
  // The time is read before the lock is taken, keeping the clock call out of the locked section.
  const int64_t now = platform::WallClockMs();
  platform::CriticalSectionGuard guard(fSection);
  TThreadObject* record = FindNewestLocked(aThreadId);
  // State changes for ids never registered are dropped silently.
  if (record == nullptr) return;
  record->fThreadState = aThreadState;
  record->fThreadStateInfo.assign(aInfo);
  record->fLastStateChange = now;
}

TThreadObject* TThreadList::CallerRecordSlow() noexcept {
  detail::TCallerCache& cache = detail::tCallerCache;
  platform::CriticalSectionGuard guard(fSection);
  // Registrations happen under fSection, so the generation read here matches
  // the list searched.
  cache.generation = gGeneration.load(std::memory_order_acquire);
  cache.list = this;
  // A null result is cached too, so an unregistered thread does not take the lock on each call
  // until the generation moves.
  cache.record = FindNewestLocked(platform::CurrentThreadId());
  return cache.record;
}

TThreadObject* TThreadList::GetCurrentThreadObject() noexcept { return CallerRecord(); }

void TThreadList::SetThreadWaitState(bool aBlocked, std::u16string_view aInfo) noexcept {
  // Free text is stored as a subject under kFreeText, with no verb. A thread without a record does
  // nothing.
  if (TThreadObject* record = CallerRecord()) record->SetBlocked(aBlocked, nullptr, TThreadObject::kFreeText, aInfo);
}

void TThreadList::SetThreadWaitState(bool aBlocked, const char* aStaticInfo) noexcept {
  // The verb pointer is kept as it is, so aStaticInfo must outlive the record.
  if (TThreadObject* record = CallerRecord()) record->SetBlocked(aBlocked, aStaticInfo, TThreadObject::kNoSubject, {});
}

TThreadObjectSnapshot TThreadList::SnapshotLocked(const TThreadObject& aRecord) const {
  TThreadObjectSnapshot snapshot;
  snapshot.Thread = aRecord.fThread;
  snapshot.ThreadId = aRecord.fThreadId;
  snapshot.ThreadName = aRecord.fThreadName;
  snapshot.LastStateChange = aRecord.fLastStateChange;
  snapshot.ThreadState = aRecord.fThreadState;
  snapshot.ThreadStateInfo = aRecord.fThreadStateInfo;
  // The blocked part is read through the sequence-checked reader, not through fSection.
  TThreadObject::TBlockedState blocked = aRecord.BlockedState();
  snapshot.ThreadBlocked = blocked.ThreadBlocked;
  snapshot.LastBlockedChange = blocked.LastBlockedChange;
  snapshot.ThreadBlockedInfo = std::move(blocked.ThreadBlockedInfo);
  return snapshot;
}

std::vector<TThreadObjectSnapshot> TThreadList::Snapshot() const {
  platform::CriticalSectionGuard guard(fSection);
  std::vector<TThreadObjectSnapshot> result;
  result.reserve(fThreads.size());
  // Reserving first means the loop reallocates nothing while the lock is held.
  for (const auto& record : fThreads) result.push_back(SnapshotLocked(*record));
  return result;
}

size_t TThreadList::Count() const {
  platform::CriticalSectionGuard guard(fSection);
  return fThreads.size();
}

void TThreadList::Output(std::vector<std::u16string>& aStringList) const {
  // Formats from copies, so fSection is released before the string work. Example: "00001A2B : name
  // - Running (since …) : info", with " - Blocked (since …) : …" appended only while blocked.
  for (const TThreadObjectSnapshot& record : Snapshot()) {
    std::u16string line = Hex8(record.ThreadId);
    line += u" : ";
    line += record.ThreadName;
    line += u" - ";
    AppendAscii(line, WaitStateDisplayName(record.ThreadState));
    line += u" (since ";
    line += FormatRegistryTime(record.LastStateChange);
    line += u") : ";
    line += record.ThreadStateInfo;
    if (record.ThreadBlocked) {
      line += u" - Blocked (since ";
      line += FormatRegistryTime(record.LastBlockedChange);
      line += u") : ";
      line += record.ThreadBlockedInfo;
    }
    aStringList.push_back(std::move(line));
  }
}

}  // namespace threading
