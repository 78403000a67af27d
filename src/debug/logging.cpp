#include "debug/logging.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "debug/exceptionhandler.h"
#include "debug/logging/pipes/client.h"
#include "debug/trace.h"
#include "debug/versioninfo.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "threading/threadlist.h"
#include "utils/initializer.h"

namespace {

struct TPredefinedTag {
  uint32_t tag;
  const char* name;
};

// In the order the thread announces them.
constexpr TPredefinedTag kPredefinedTags[] = {
    {TLogClient::kTagInfo, "Info"},
    {TLogClient::kTagConsole, "Console"},
    {TLogClient::kTagFontIssue, "FontIssue"},
    {TLogClient::kTagWarning, "Warning"},
    {TLogClient::kTagError, "Error"},
    {TLogClient::kTagFatal, "Fatal"},
    {TLogClient::kTagPerformance, "Performance"},
    {TLogClient::kTagGarbage, "Garbage"},
    {TLogClient::kTagThread, "Thread"},
    {TLogClient::kTagSQLite, "SQLite"},
    {TLogClient::kTagProgress, "Progress"},
    {TLogClient::kTagObject, "Object"},
    {TLogClient::kTagOrder, "Order"},
    {TLogClient::kTagCommunication, "Communication"},
    {TLogClient::kTagImportant, "Important"},
    {TLogClient::kTagPlatformObjects, "PlatformObjects"},
};

// Set when the library is being unloaded (static destruction) before the
// singleton frees the client; see WatchForUnload.
std::atomic<bool> gUnloading{false};

// Client states left to a parked thread at unload; kept reachable here.
std::atomic<TLogClient::TState*> gAbandoned{nullptr};

// Arms the unload flag: a function-local static made after the singleton's
// own storage is destroyed before it, so its destructor runs first when the
// library's statics go.
void WatchForUnload() {
  (void)TSingleton<TLogClient>::State();  // the singleton's storage exists from here on
  struct TUnloadWatch {
    ~TUnloadWatch() { gUnloading.store(true, std::memory_order_release); }
  };
  static TUnloadWatch sWatch;
  (void)sWatch;
}

// "Sunday, December 13, 2026, at 04:05 AM" (local time).
std::string StartedAtText(int64_t aWallClockMs) {
  static constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  const platform::LocalDateTime t = platform::ToLocalDateTime(aWallClockMs);
  // Day of the week (Sakamoto's method), 0 = Sunday.
  static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
  const int y = month < 3 ? t.year - 1 : t.year;
  const int weekday = ((y + y / 4 - y / 100 + y / 400 + kOffsets[month - 1] + t.day) % 7 + 7) % 7;
  const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  char text[96];
  std::snprintf(text, sizeof text, "%s, %s %d, %d, at %02d:%02d %s", kDays[weekday], kMonths[month - 1], t.day, t.year,
                hour12, t.minute, t.hour < 12 ? "AM" : "PM");
  return text;
}

// The file name of aPath without folder and extension.
std::string BaseNameWithoutExtension(const std::string& aPath) {
  const size_t slash = aPath.find_last_of("/\\");
  std::string name = slash == std::string::npos ? aPath : aPath.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Major, minor and build (the first, second and fourth numbers of "a.b.c.d").
void ParseVersion(const std::string& aText, int (&aNumbers)[4]) {
  size_t part = 0;
  for (char c : aText) {
    if (c == '.') {
      if (++part >= 4) break;
    } else if (c >= '0' && c <= '9' && aNumbers[part] < 100000000) {
      aNumbers[part] = aNumbers[part] * 10 + (c - '0');
    } else if (c != ' ') {
      break;
    }
  }
}

}  // namespace

// Everything the client thread touches. It lives on the heap apart from the
// TLogClient object so that an unload without finalization can leave it to
// the parked thread instead of freeing it under that thread.
struct TLogClient::TState {
  TPipeClient fPipeClient{u"", kLogServerPipe};  // used by the client thread only
  platform::CriticalSection fCriticalSection;
  std::vector<TNamedPipeObject> fLogMessages;  // guarded by fCriticalSection; appended by any thread, swapped by the client thread
  std::vector<std::string> fRegLogTags;        // guarded by fCriticalSection; any thread
  platform::Handle fEventObject = platform::kNoHandle;  // auto reset; wakes the thread to flush
  // Manual reset; set exactly while nothing is queued or being sent
  // (changed under fCriticalSection).
  platform::Handle fIdleEvent = platform::kNoHandle;
  size_t fInFlight = 0;  // guarded by fCriticalSection; records the thread took and has not finished
  platform::Handle fThread = platform::kNoHandle;       // set by the constructor
  uint32_t fThreadId = 0;                               // set by the constructor
  int64_t fStart = 0;                                   // set by the constructor
  int64_t fFrequency = 1000;                            // set by the constructor
  bool fIsHighResolution = false;                       // set by the constructor
  std::atomic<uint32_t> fLogSignature{0};  // 0: not connected (the connect step never obtains one)
  std::atomic<bool> fActive{false};
  std::atomic<bool> fInstant{false};
  std::atomic<bool> fTerminated{false};
  std::atomic<uint64_t> fDropped{0};
  std::atomic<uint64_t> fSent{0};

  ~TState() {
    platform::HandleClose(fEventObject);
    platform::HandleClose(fIdleEvent);
  }

  int64_t Now() const { return fIsHighResolution ? platform::HighResCounter() : static_cast<int64_t>(platform::TickCount64()); }

  // The thread body.
  static void Run(void* aSelf) noexcept;
  void Execute();
  void Flush();
  void SendOne(TNamedPipeObject& aRecord);
  // Obtaining a log signature from the log server, and giving it back: not
  // done by this library, so the signature stays 0.
  void Connect() noexcept {}
  void Disconnect() noexcept {}
};

void TLogClient::TState::Run(void* aSelf) noexcept {
  auto* self = static_cast<TState*>(aSelf);
  platform::SetCurrentThreadName("TLogClient");
  try {
    self->Execute();
  } catch (...) {
    // An exception inside the loop ends it.
  }
}

void TLogClient::TState::Execute() {
  // The announcements and the start lines go only to the trace: the client's
  // entry points discard them, so nothing is built when the trace is off.
  if (trace::Enabled()) {
    for (const TPredefinedTag& tag : kPredefinedTags) {
      trace::LogLine(trace::TTraceKind::tkCommand, "Info", SafeFormat("Tag=%d:%s", tag.tag, tag.name));
    }
    const std::string host = platform::CurrentExecutablePath();
    trace::LogLine(trace::TTraceKind::tkInfo, "Info",
                   SafeFormat("Started %s at %s", BaseNameWithoutExtension(host), StartedAtText(platform::WallClockMs())));
    trace::LogLine(trace::TTraceKind::tkInfo, "Info", host);
    trace::LogLine(trace::TTraceKind::tkInfo, "Info", BaseNameWithoutExtension(platform::CurrentModulePath()));
    int version[4] = {0, 0, 0, 0};
    ParseVersion(versioninfo::LibraryVersion().fileVersion, version);
    trace::LogLine(trace::TTraceKind::tkInfo, "Info",
                   SafeFormat("Version %d.%d (build %d)", version[0], version[1], version[3]));
  }
  Flush();
  for (;;) {
    platform::WaitOne(fEventObject, platform::kInfinite);
    if (!fTerminated.load(std::memory_order_acquire)) {
      Flush();
      continue;
    }
    Flush();
    Disconnect();
    break;
  }
}

void TLogClient::TState::Flush() {
  std::vector<TNamedPipeObject> taken;
  {
    platform::CriticalSectionGuard guard(fCriticalSection);
    taken.swap(fLogMessages);
    fInFlight = taken.size();
  }
  for (TNamedPipeObject& record : taken) SendOne(record);
  platform::CriticalSectionGuard guard(fCriticalSection);
  fInFlight = 0;
  if (fLogMessages.empty()) platform::EventSet(fIdleEvent);
}

void TLogClient::TState::SendOne(TNamedPipeObject& aRecord) {
  if (fLogSignature.load(std::memory_order_relaxed) == 0) Connect();
  const uint32_t signature = fLogSignature.load(std::memory_order_relaxed);
  if (signature == 0) {
    fDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  aRecord.ConnectID = signature;
  fPipeClient.SendMessage(aRecord);  // the reply is not used
  fSent.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
TLogClient::TLogClient() : fState(new TState()) {
  WatchForUnload();
  std::unique_ptr<TState> state(fState);
  state->fEventObject = platform::EventCreate(false, false);
  state->fIdleEvent = platform::EventCreate(true, true);
  if (state->fEventObject == platform::kNoHandle || state->fIdleEvent == platform::kNoHandle) {
    RaiseError("Create: Failed to create an event: %s", platform::ErrorText(platform::LastError()));
  }
  const int64_t frequency = platform::HighResFrequency();
  state->fIsHighResolution = frequency > 0;
  state->fFrequency = frequency > 0 ? frequency : 1000;
  state->fStart = state->Now();
  state->fActive.store(true, std::memory_order_relaxed);
  const platform::ThreadStartResult started = platform::ThreadStart(&TState::Run, state.get());
  if (started.handle == platform::kNoHandle) {
    RaiseError("Create: Failed to start the thread: %s", platform::ErrorText(platform::LastError()));
  }
  state->fThread = started.handle;
  state->fThreadId = started.id;
  state.release();
  LogString("TLogClient Created", kTagThread);
}

TLogClient::~TLogClient() {
  TState* state = fState;
  if (gUnloading.load(std::memory_order_acquire)) {
    // Static destruction without FinalizeLibrary: at process exit other
    // threads may be gone (holding locks), and on an unload the loader lock
    // is held, so nothing here waits. The thread stays parked in its wait
    // (never woken, it never runs our code again) and keeps its state.
    gAbandoned.store(state, std::memory_order_release);
    return;
  }
  LogString("TLogClient Gotta go now...", kTagThread);
  if (trace::Enabled()) {
    std::vector<std::u16string> lines;
    try {
      threading::TThreadList::Instance().Output(lines);
    } catch (...) {
    }
    for (const std::u16string& line : lines) LogString(platform::Utf16ToUtf8(line), kTagThread);
  }
  state->fTerminated.store(true, std::memory_order_release);
  platform::EventSet(state->fEventObject);
  platform::WaitOne(state->fThread, platform::kInfinite);
  platform::HandleClose(state->fThread);
  state->fActive.store(false, std::memory_order_relaxed);
  delete state;
}

namespace {
// A trace line of the client's entry points, built only when the trace is on.
void TraceClientLine(const TLogClient& aClient, trace::TTraceKind aKind, uint32_t aTag, std::string_view aText) {
  if (!trace::Enabled()) return;
  try {
    trace::LogLine(aKind, aClient.TagName(aTag), aText);
  } catch (...) {
  }
}
}  // namespace

void TLogClient::LogString(std::string_view aString, uint32_t aTag) noexcept {
  TraceClientLine(*this, trace::TTraceKind::tkInfo, aTag, aString);
}

void TLogClient::LogAlert(std::string_view aString, uint32_t aTag) noexcept {
  TraceClientLine(*this, trace::TTraceKind::tkAlert, aTag, aString);
}

void TLogClient::LogAlert(std::string_view aFormat, TLogArgs aArgs, uint32_t aTag) noexcept {
  if (!trace::Enabled()) return;
  LogAlert(SafeFormatArgs(aFormat, aArgs.begin(), aArgs.size()), aTag);
}

void TLogClient::LogCommand(std::string_view aString, uint32_t aTag) noexcept {
  TraceClientLine(*this, trace::TTraceKind::tkCommand, aTag, aString);
}

void TLogClient::WatchValue(std::string_view aName, std::string_view aValue) noexcept {
  if (!trace::Enabled()) return;
  try {
    trace::LogLine(trace::TTraceKind::tkWatch, "Watch", std::string(aName) + " = " + std::string(aValue));
  } catch (...) {
  }
}

void TLogClient::TouchCounter(std::string_view aName) noexcept {
  if (!trace::Enabled()) return;
  try {
    trace::LogLine(trace::TTraceKind::tkCounter, "Counter", std::string(aName) + " +1");
  } catch (...) {
  }
}

void TLogClient::ReleaseCounter(std::string_view aName) noexcept {
  if (!trace::Enabled()) return;
  try {
    trace::LogLine(trace::TTraceKind::tkCounter, "Counter", std::string(aName) + " -1");
  } catch (...) {
  }
}

uint32_t TLogClient::LogRegTag(std::string_view aName) {
  uint32_t tag = 0;
  {
    platform::CriticalSectionGuard guard(fState->fCriticalSection);
    std::vector<std::string>& names = fState->fRegLogTags;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == aName) return kFirstRegisteredTag + static_cast<uint32_t>(i);
    }
    names.emplace_back(aName);
    tag = kFirstRegisteredTag + static_cast<uint32_t>(names.size() - 1);
  }
  if (trace::Enabled()) LogCommand(SafeFormat("Tag=%d:%s", tag, aName), kTagInfo);
  return tag;
}

const char* TLogClient::PredefinedTagName(uint32_t aTag) noexcept {
  for (const TPredefinedTag& tag : kPredefinedTags) {
    if (tag.tag == aTag) return tag.name;
  }
  return nullptr;
}

std::string TLogClient::TagName(uint32_t aTag) const {
  if (const char* name = PredefinedTagName(aTag)) return name;
  if (aTag >= kFirstRegisteredTag) {
    platform::CriticalSectionGuard guard(fState->fCriticalSection);
    const size_t index = aTag - kFirstRegisteredTag;
    if (index < fState->fRegLogTags.size()) return fState->fRegLogTags[index];
  }
  return std::to_string(aTag);
}

bool TLogClient::Active() const noexcept { return fState->fActive.load(std::memory_order_relaxed); }

void TLogClient::SetActive(bool aValue) {
  fState->fActive.store(aValue, std::memory_order_relaxed);
  if (!aValue) {
    platform::CriticalSectionGuard guard(fState->fCriticalSection);
    fState->fLogMessages.clear();
    if (fState->fInFlight == 0) platform::EventSet(fState->fIdleEvent);
  }
  LogString(aValue ? "Set TLogClient.Active to True" : "Set TLogClient.Active to False", kTagInfo);
}

bool TLogClient::Instant() const noexcept { return fState->fInstant.load(std::memory_order_relaxed); }
void TLogClient::SetInstant(bool aValue) noexcept { fState->fInstant.store(aValue, std::memory_order_relaxed); }

TNamedPipeObject TLogClient::NewRecord(TMessageType aType, uint32_t aTag, std::string_view aText) const {
  TNamedPipeObject record;
  record.ThreadID = platform::CurrentThreadId();
  // Microseconds since the client was created, from its time base.
  const int64_t counts = fState->Now() - fState->fStart;
  const int64_t frequency = fState->fFrequency;
  record.Time = counts / frequency * 1000000 + counts % frequency * 1000000 / frequency;
  record.MessageType = aType;
  record.Tag = aTag;
  record.LogMessage = platform::Utf8ToUtf16(std::string(aText));
  return record;
}

void TLogClient::Queue(TNamedPipeObject aRecord) {
  {
    platform::CriticalSectionGuard guard(fState->fCriticalSection);
    fState->fLogMessages.push_back(std::move(aRecord));
    platform::EventReset(fState->fIdleEvent);
  }
  platform::EventSet(fState->fEventObject);
}

size_t TLogClient::QueuedCount() const {
  platform::CriticalSectionGuard guard(fState->fCriticalSection);
  return fState->fLogMessages.size();
}

bool TLogClient::WaitForFlush(uint32_t aTimeoutMs) const {
  return platform::WaitOne(fState->fIdleEvent, aTimeoutMs) == platform::kWaitObject0;
}

uint64_t TLogClient::DroppedCount() const noexcept { return fState->fDropped.load(std::memory_order_relaxed); }
uint64_t TLogClient::SentCount() const noexcept { return fState->fSent.load(std::memory_order_relaxed); }
uint32_t TLogClient::LogSignature() const noexcept { return fState->fLogSignature.load(std::memory_order_relaxed); }
int64_t TLogClient::Frequency() const noexcept { return fState->fFrequency; }
bool TLogClient::IsHighResolution() const noexcept { return fState->fIsHighResolution; }
uint32_t TLogClient::ThreadId() const noexcept { return fState->fThreadId; }

// ---------------------------------------------------------------------------
// Every facade call holds a lease on the client for its duration, so a
// FreeInstance on another thread (finalization) waits for the call instead of
// destroying the client under it.
void TLogCollector::LogString(std::string_view aString, uint32_t aTag) { Lease()->LogString(aString, aTag); }

void TLogCollector::LogString(std::string_view aFormat, TLogArgs aArgs, uint32_t aTag) {
  const TLease client = Lease();
  if (trace::Enabled()) client->LogString(SafeFormatArgs(aFormat, aArgs.begin(), aArgs.size()), aTag);
}

void TLogCollector::LogAlert(std::string_view aString, uint32_t aTag) { Lease()->LogAlert(aString, aTag); }

void TLogCollector::LogAlert(std::string_view aFormat, TLogArgs aArgs, uint32_t aTag) {
  Lease()->LogAlert(aFormat, aArgs, aTag);
}

void TLogCollector::LogCommand(std::string_view aString, uint32_t aTag) { Lease()->LogCommand(aString, aTag); }

void TLogCollector::LogWarning(std::string_view aString) { LogString(aString, TLogClient::kTagWarning); }
void TLogCollector::LogWarning(std::string_view aFormat, TLogArgs aArgs) { LogString(aFormat, aArgs, TLogClient::kTagWarning); }
void TLogCollector::LogError(std::string_view aString) { LogString(aString, TLogClient::kTagError); }
void TLogCollector::LogError(std::string_view aFormat, TLogArgs aArgs) { LogString(aFormat, aArgs, TLogClient::kTagError); }

void TLogCollector::LogFatal(std::string_view aString) {
  TExceptionHandler::StoreException(aString);
  Lease()->LogAlert(aString, TLogClient::kTagFatal);
}

void TLogCollector::LogFatal(std::string_view aFormat, TLogArgs aArgs) {
  LogFatal(SafeFormatArgs(aFormat, aArgs.begin(), aArgs.size()));
}

void TLogCollector::WatchValue(std::string_view aName, std::string_view aValue) { Lease()->WatchValue(aName, aValue); }

void TLogCollector::WatchValue(std::string_view aName, int64_t aValue) {
  const TLease client = Lease();
  if (trace::Enabled()) client->WatchValue(aName, std::to_string(aValue));
}

void TLogCollector::WatchValue(std::string_view aNameFormat, TLogArgs aArgs, std::string_view aValue) {
  const TLease client = Lease();
  if (trace::Enabled()) client->WatchValue(SafeFormatArgs(aNameFormat, aArgs.begin(), aArgs.size()), aValue);
}

void TLogCollector::TouchCounter(std::string_view aName) { Lease()->TouchCounter(aName); }

void TLogCollector::TouchCounter(std::string_view aNameFormat, TLogArgs aArgs) {
  const TLease client = Lease();
  if (trace::Enabled()) client->TouchCounter(SafeFormatArgs(aNameFormat, aArgs.begin(), aArgs.size()));
}

void TLogCollector::ReleaseCounter(std::string_view aName) { Lease()->ReleaseCounter(aName); }

void TLogCollector::ReleaseCounter(std::string_view aNameFormat, TLogArgs aArgs) {
  const TLease client = Lease();
  if (trace::Enabled()) client->ReleaseCounter(SafeFormatArgs(aNameFormat, aArgs.begin(), aArgs.size()));
}

// ---------------------------------------------------------------------------
namespace {
void LogClientUnit(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&LogClientUnit, 0); break;
    case TInitializerEvent::ieFinalize: TLogCollector::FreeInstance(); break;
    default: break;
  }
}
const TUnitRegistration gRegistration(&LogClientUnit);
}  // namespace
