/*
 * Keeps the process-wide state behind error reports and writes a report on request. The Store, DB
 * lock and Track calls add to or change three lists under one lock; WriteErrorReport takes that
 * same lock, checks the report window and count, copies everything into a TReportContext through
 * CollectContext and hands it to errorreport to build, encode and save. The state is created while
 * the library loads and lives until the process ends. A thread-local flag stops a report from
 * starting another one on the same thread.
 */
#include "debug/exceptionhandler.h"

#include <memory>
#include <vector>

#include "debug/crashhooks.h"
#include "debug/errorreport.h"
#include "debug/versioninfo.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "sysinfo/sysinfo.h"
#include "threading/threadlist.h"

namespace {

// One day in milliseconds: 86,400,000.
constexpr int64_t kDayMs = 86400LL * 1000;
// Info values a long-running process may keep adding (each failed thread
// stores one under its own name): the oldest go first beyond this.
constexpr size_t kMaxInfoObjects = 256;
// Caps the DB lock and track lists; when an append passes it, Bound drops the oldest entries, even
// ones still held or active.
constexpr size_t kMaxItems = 256;

// fDeleteAfter is the release time plus 1000 ms; only after it may a later EndDBLock remove the
// item.
struct TDBLockItem {
  std::u16string fName;
  uint32_t fThreadId = 0;
  int64_t fCreated = 0;
  int64_t fDeleted = 0;
  bool fMarkedForDeletion = false;
  int64_t fDeleteAfter = 0;
  bool fFullAccess = false;
};

// fId is unique for the process and starts at 1, so the 0 that BeginTrack returns on failure never
// matches an item.
struct TTrackItem {
  uint64_t fId = 0;
  std::u16string fName;
  uint32_t fThreadId = 0;
  int64_t fCreated = 0;
  int64_t fTouched = 0;
  bool fMarkedForDeletion = false;
  bool fMarkedForFailed = false;
  int64_t fDeleteAfter = 0;
  bool fIsInLock = false;
};

// Its initialisers run when gStateAtLoad forces construction during load, so fStartTime is the
// time the library was loaded.
struct THandlerState {
  platform::CriticalSection fLock;  // guards everything below; any thread
  int64_t fStartTime = platform::WallClockMs();
  int64_t fBuildTime = platform::ModuleLinkTime() * 1000;
  // 0 means the module's own link time is used.
  int64_t fBuildTimeOverride = 0;
  // Counts every report attempt that got past the window check, including ones whose file could
  // not be saved.
  int32_t fReportCount = 0;
  std::vector<errorreport::TInfoLine> fInfo;
  std::vector<TDBLockItem> fDBLocks;
  std::vector<TTrackItem> fTracks;
  uint64_t fNextTrackId = 1;
  std::string fLastReportPath;
};

// Created at load (below) and never destroyed: library threads may still
// store values while the process ends.
THandlerState& State() {
  // Function-local static initialisation runs once even with concurrent callers.
  static THandlerState* const sState = new THandlerState();
  return *sState;
}
// Forces the state into existence during static initialisation rather than at the first report.
[[maybe_unused]] const bool gStateAtLoad = (State(), true);

// A report being built on this thread: anything it raises or stores that
// would start another report is dropped instead of recursing.
thread_local bool tWriting = false;

std::u16string U16(std::string_view aText) { return platform::Utf8ToUtf16(std::string(aText)); }

// Strictly after: with fDeleteAfter 1000, an item is kept at 1000 and removable from 1001.
bool ItemDeletable(bool aMarked, int64_t aDeleteAfter, int64_t aNow) { return aMarked && aNow > aDeleteAfter; }

// Keeps the last aLimit entries, which are the newest appended; with 257 entries and a limit of
// 256, the first one goes.
template <class T>
void Bound(std::vector<T>& aList, size_t aLimit) {
  if (aList.size() > aLimit) aList.erase(aList.begin(), aList.begin() + static_cast<std::ptrdiff_t>(aList.size() - aLimit));
}

// A linear search; null for an unknown id or one already purged, in which case the Track callers
// do nothing.
TTrackItem* FindTrack(THandlerState& aState, uint64_t aId) {
  for (TTrackItem& item : aState.fTracks) {
    if (item.fId == aId) return &item;
  }
  return nullptr;
}

// The report's facts; called under the lock.
errorreport::TReportContext CollectContext(THandlerState& aState, int aSource, std::string_view aMessage,
                                           uint64_t aAddress, std::string_view aCrashedStack) {
  errorreport::TReportContext c;
  if (!aCrashedStack.empty()) {
    c.fCallStack = "Call stack of the crashed thread:\r\n" + std::string(aCrashedStack);
  } else {
    // The call stack first, so its frames are those of the reporter.
    std::string stack = platform::CurrentCallStackText(2);
    if (stack.empty()) stack = "*Failed*";
    c.fCallStack = "Call stack of the reporting thread:\r\n" + stack;
  }
  try {
    c.fMachineLines = sysinfo::MachineSectionLines();
  } catch (...) {
    // The fallback keeps the section heading and its closing empty line so the sections after it
    // stay separated.
    c.fMachineLines = {"- Computer and Operating System -", ""};
  }
  const versioninfo::TVersionStrings version = versioninfo::LibraryVersion();
  c.fProductName = version.productName;
  c.fFileVersion = version.fileVersion;
  c.fBitness = sizeof(void*) * 8;
  c.fModulePath = platform::CurrentModulePath();
  // No module path means no hash line value rather than hashing an empty path.
  c.fHash = c.fModulePath.empty() ? std::string() : platform::FileMd5Hex(c.fModulePath);
  c.fHostPath = platform::CurrentExecutablePath();
  c.fArguments = platform::CommandLineArguments();
  c.fBuildTime = aState.fBuildTimeOverride != 0 ? aState.fBuildTimeOverride : aState.fBuildTime;
  c.fStartTime = aState.fStartTime;
  c.fNow = platform::WallClockMs();
  c.fHeapBytes = platform::HeapAllocatedBytes();
  c.fDebugger = platform::DebuggerAttached();
  c.fAddress = aAddress;
  c.fSource = aSource;
  threading::TThreadList& registry = threading::TThreadList::Instance();
  if (const threading::TThreadObject* self = registry.GetCurrentThreadObject()) {
    c.fHasThread = true;
    c.fThreadName = self->ThreadName();
    c.fThreadId = self->ThreadId();
  }
  // fReportCount was already incremented by WriteErrorReport, so the first report shows 1.
  c.fErrorCount = aState.fReportCount;
  c.fMessage = U16(aMessage);
  // Reads the thread registry while the handler's lock is held, so that lock is always taken
  // before the registry's.
  registry.Output(c.fThreadLines);
  // Copies are taken so the report shows the lists as they were at this moment; internal fields
  // such as fDeleteAfter and fId are left out.
  c.fInfo = aState.fInfo;
  for (const TDBLockItem& item : aState.fDBLocks) {
    c.fDBLocks.push_back({item.fName, item.fThreadId, item.fCreated, item.fDeleted, item.fMarkedForDeletion,
                          item.fFullAccess});
  }
  for (const TTrackItem& item : aState.fTracks) {
    c.fTracks.push_back({item.fName, item.fThreadId, item.fCreated, item.fTouched, item.fMarkedForDeletion,
                         item.fMarkedForFailed, item.fIsInLock});
  }
  return c;
}

// Reports are written only during the first days after the build; an
// unknown build time (0) does not stop them. Under the state's lock.
bool InWindow(const THandlerState& aState) {
  // Measured from the process start, not from now: with a build at time B, a process started at B
  // plus exactly 100 days still writes reports, and keeps doing so while it runs.
  const int64_t buildTime = aState.fBuildTimeOverride != 0 ? aState.fBuildTimeOverride : aState.fBuildTime;
  return buildTime == 0 || aState.fStartTime <= buildTime + TExceptionHandler::kReportDays * kDayMs;
}

}  // namespace

bool TExceptionHandler::WithinReportWindow() noexcept {
  THandlerState& state = State();
  platform::CriticalSectionGuard guard(state.fLock);
  return InWindow(state);
}

// The folder names are appended directly to the common folder, each followed by a separator, so
// the result is ready for a file name.
std::string TExceptionHandler::ReportFolder() {
  const std::string common = platform::CommonAppDataFolder();
  if (common.empty()) return {};
  return common + "Zevrant" + platform::kPathSeparator + "Errors" + platform::kPathSeparator;
}

std::string TExceptionHandler::WriteErrorReport(int aSource, std::string_view aMessage, uint64_t aAddress,
                                                std::string_view aCrashedStack) noexcept {
  // Checked before the lock, so a report raised from within a report on the same thread returns at
  // once without touching the lock or the count.
  if (tWriting) return {};
  try {
    THandlerState& state = State();
    platform::CriticalSectionGuard guard(state.fLock);
    // The window is checked first so calls outside it do not use up the count; the count then
    // rises before collecting, so the call after kMaxReports returns empty even if earlier saves
    // failed.
    if (!InWindow(state)) return {};
    if (++state.fReportCount > kMaxReports) return {};
    tWriting = true;
    // Clears the flag on every exit from here on, including an exception caught below.
    struct TClear {
      ~TClear() { tWriting = false; }
    } clear;
    const errorreport::TReportContext context = CollectContext(state, aSource, aMessage, aAddress, aCrashedStack);
    const std::string folder = ReportFolder();
    if (folder.empty() || !platform::CreateDirectories(folder)) return {};
    // The clock function is passed so that a taken file name leads to a fresh time rather than the
    // same name.
    const std::string path = errorreport::SaveReport(folder, context.fProductName,
                                                     errorreport::EncodeReport(errorreport::BuildReportLines(context)),
                                                     &platform::WallClockMs);
    // A failed save keeps the path of the previous report.
    if (!path.empty()) state.fLastReportPath = path;
    return path;
  } catch (...) {
    // Never raises: the incident is simply not recorded.
    return {};
  }
}

void TExceptionHandler::StoreException(std::string_view aMessage) noexcept {
  WriteErrorReport(kSourceStoreException, aMessage);
}

void TExceptionHandler::StoreFrozenException(std::string_view aMessage) noexcept {
  WriteErrorReport(kSourceFrozen, aMessage);
}

// The time is read before taking the lock; only the first info with this name is updated, so
// storing "X" twice leaves one line with counter 2 and both times.
void TExceptionHandler::StoreInfo(std::u16string_view aName, std::u16string_view aValue) noexcept {
  try {
    THandlerState& state = State();
    const int64_t now = platform::WallClockMs();
    platform::CriticalSectionGuard guard(state.fLock);
    for (errorreport::TInfoLine& info : state.fInfo) {
      if (info.fName == aName) {
        info.fValue.assign(aValue);
        info.fModified = now;
        ++info.fCounter;
        return;
      }
    }
    state.fInfo.push_back({std::u16string(aName), std::u16string(aValue), now, now, 1});
    // Bound is applied only on append; an update never changes the list's length.
    Bound(state.fInfo, kMaxInfoObjects);
  } catch (...) {
  }
}

void TExceptionHandler::StoreInfo(std::string_view aName, std::string_view aValue) noexcept {
  try {
    // The converted temporaries live until the call returns, so the views stay valid inside it.
    StoreInfo(std::u16string_view(U16(aName)), std::u16string_view(U16(aValue)));
  } catch (...) {
  }
}

// Appended even when the name exists; a later StoreInfo with that name updates only the first of
// them.
void TExceptionHandler::StoreInfoAlways(std::u16string_view aName, std::u16string_view aValue) noexcept {
  try {
    THandlerState& state = State();
    const int64_t now = platform::WallClockMs();
    platform::CriticalSectionGuard guard(state.fLock);
    state.fInfo.push_back({std::u16string(aName), std::u16string(aValue), now, now, 1});
    Bound(state.fInfo, kMaxInfoObjects);
  } catch (...) {
  }
}

// The item is filled in before taking the lock, so only the append and the bound run under it.
void TExceptionHandler::BeginDBLock(std::u16string_view aName, bool aWrite) noexcept {
  try {
    THandlerState& state = State();
    TDBLockItem item;
    item.fName.assign(aName);
    item.fThreadId = platform::CurrentThreadId();
    item.fCreated = platform::WallClockMs();
    item.fFullAccess = aWrite;
    platform::CriticalSectionGuard guard(state.fLock);
    state.fDBLocks.push_back(std::move(item));
    Bound(state.fDBLocks, kMaxItems);
  } catch (...) {
  }
}

bool TExceptionHandler::EndDBLock(std::u16string_view aName) noexcept {
  THandlerState& state = State();
  const uint32_t self = platform::CurrentThreadId();
  const int64_t now = platform::WallClockMs();
  platform::CriticalSectionGuard guard(state.fLock);
  bool found = false;
  // Walks newest to oldest; erasing at index i leaves the lower indices still to visit unchanged,
  // and each remaining item is either matched once or purged when its grace time is over.
  for (size_t i = state.fDBLocks.size(); i-- > 0;) {
    TDBLockItem& item = state.fDBLocks[i];
    if (!found && item.fThreadId == self && !item.fMarkedForDeletion && item.fName == aName) {
      item.fMarkedForDeletion = true;
      item.fDeleted = now;
      // A lock released at 5000 stays visible in reports until an EndDBLock after 6000 removes it.
      item.fDeleteAfter = now + 1000;
      found = true;
    } else if (ItemDeletable(item.fMarkedForDeletion, item.fDeleteAfter, now)) {
      state.fDBLocks.erase(state.fDBLocks.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return found;
}

uint64_t TExceptionHandler::BeginTrack(std::u16string_view aName) noexcept {
  try {
    THandlerState& state = State();
    TTrackItem item;
    item.fName.assign(aName);
    item.fThreadId = platform::CurrentThreadId();
    item.fCreated = item.fTouched = platform::WallClockMs();
    platform::CriticalSectionGuard guard(state.fLock);
    // Finished items whose grace time ended make room first.
    const int64_t now = item.fCreated;
    // Purges before appending, so the bound below counts only items still active or within their
    // grace time.
    std::erase_if(state.fTracks, [now](const TTrackItem& aItem) {
      return ItemDeletable(aItem.fMarkedForDeletion, aItem.fDeleteAfter, now);
    });
    item.fId = state.fNextTrackId++;
    state.fTracks.push_back(std::move(item));
    Bound(state.fTracks, kMaxItems);
    // After Bound the new item is still the last one, so its id is returned.
    return state.fTracks.back().fId;
  } catch (...) {
    return 0;
  }
}

void TExceptionHandler::TrackAddLockInfo(uint64_t aId, std::u16string_view aInfo) noexcept {
  try {
    THandlerState& state = State();
    platform::CriticalSectionGuard guard(state.fLock);
    // Each call adds another prefix: info "L1" on "Save" gives "L1 --<> Save", and a second call
    // stacks in front of that.
    if (TTrackItem* item = FindTrack(state, aId)) item->fName = std::u16string(aInfo) + u" --<> " + item->fName;
  } catch (...) {
  }
}

// Setting this shortens the grace time that TrackMarkForDeletion gives later.
void TExceptionHandler::TrackInLock(uint64_t aId) noexcept {
  THandlerState& state = State();
  platform::CriticalSectionGuard guard(state.fLock);
  if (TTrackItem* item = FindTrack(state, aId)) item->fIsInLock = true;
}

// A failed item is not purged unless it is also marked for deletion.
void TExceptionHandler::TrackMarkFailed(uint64_t aId) noexcept {
  THandlerState& state = State();
  const int64_t now = platform::WallClockMs();
  platform::CriticalSectionGuard guard(state.fLock);
  if (TTrackItem* item = FindTrack(state, aId)) {
    item->fTouched = now;
    item->fMarkedForFailed = true;
  }
}

void TExceptionHandler::TrackMarkForDeletion(uint64_t aId) noexcept {
  THandlerState& state = State();
  const int64_t now = platform::WallClockMs();
  platform::CriticalSectionGuard guard(state.fLock);
  if (TTrackItem* item = FindTrack(state, aId)) {
    item->fTouched = now;
    item->fMarkedForDeletion = true;
    // The item stays visible for 50 ms when in a lock, else 200 ms, and is only removed by a later
    // BeginTrack.
    item->fDeleteAfter = now + (item->fIsInLock ? 50 : 200);
  }
}

std::string TExceptionHandler::LastReportPath() {
  THandlerState& state = State();
  platform::CriticalSectionGuard guard(state.fLock);
  return state.fLastReportPath;
}

// Re-installing the hooks goes through crashhooks, which also handles its own failures.
void TExceptionHandler::ReInit() noexcept { crashhooks::Install(); }

void TExceptionHandler::SetBuildTimeForTests(int64_t aWallClockMs) {
  THandlerState& state = State();
  platform::CriticalSectionGuard guard(state.fLock);
  state.fBuildTimeOverride = aWallClockMs;
}

// Leaves fNextTrackId and the build time override as they are, so ids keep rising across resets.
void TExceptionHandler::ResetForTests() {
  THandlerState& state = State();
  platform::CriticalSectionGuard guard(state.fLock);
  state.fReportCount = 0;
  state.fInfo.clear();
  state.fDBLocks.clear();
  state.fTracks.clear();
  state.fStartTime = platform::WallClockMs();
  state.fLastReportPath.clear();
}

int32_t TExceptionHandler::ReportCount() {
  THandlerState& state = State();
  platform::CriticalSectionGuard guard(state.fLock);
  return state.fReportCount;
}
