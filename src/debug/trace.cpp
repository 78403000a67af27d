#include "debug/trace.h"

#include <cstdio>
#include <exception>

#include "platform/appendfile.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace trace {

namespace detail {
std::atomic<bool> gEnabled{false};
}  // namespace detail

namespace {

constexpr std::string_view kTraceTag = "Trace";

struct TTraceWriter {
  platform::CriticalSection fLock;
  platform::AppendFile* fFile = nullptr;  // guarded by fLock
  std::string fPath;                      // guarded by fLock
  uint64_t fWritten = 0;                  // guarded by fLock; bytes this process wrote into fFile
  uint64_t fLimit = kMaxFileBytes;        // guarded by fLock
  uint64_t fNextLimit = kMaxFileBytes;    // guarded by fLock; fLimit from the next Start
};

// Never destroyed: a log call from a static destructor of another unit, or
// from a thread still running while the library goes, finds it intact.
TTraceWriter& Writer() {
  static TTraceWriter* const sWriter = new TTraceWriter();
  return *sWriter;
}

// fLock held.
void CloseLocked(TTraceWriter& aWriter) noexcept {
  detail::gEnabled.store(false, std::memory_order_relaxed);
  platform::AppendFileClose(aWriter.fFile);
  aWriter.fFile = nullptr;
  aWriter.fPath.clear();
}

// Appends one formatted line (with its line end). fLock held.
void AppendLocked(TTraceWriter& aWriter, const std::string& aLine) noexcept {
  if (aWriter.fFile == nullptr) return;
  if (aWriter.fWritten + aLine.size() > aWriter.fLimit) {
    char last[160];
    std::snprintf(last, sizeof last, "trace ends: this process has written its limit of %llu bytes\n",
                  static_cast<unsigned long long>(aWriter.fLimit));
    platform::AppendFileWrite(aWriter.fFile, last, std::char_traits<char>::length(last));
    CloseLocked(aWriter);
    return;
  }
  if (platform::AppendFileWrite(aWriter.fFile, aLine.data(), aLine.size())) aWriter.fWritten += aLine.size();
}

std::string LineOf(TTraceKind aKind, std::string_view aTag, std::string_view aText) {
  std::string line =
      FormatLine(platform::WallClockMs(), platform::CurrentThreadId(), aKind, aTag, aText);
  line += '\n';
  return line;
}

}  // namespace

std::string FormatLine(int64_t aWallClockMs, uint32_t aThreadId, TTraceKind aKind, std::string_view aTag,
                       std::string_view aText) {
  const platform::LocalDateTime t = platform::ToLocalDateTime(aWallClockMs);
  char head[96];
  std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d %u %c ", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond, aThreadId, static_cast<char>(aKind));
  std::string line(head);
  line.append(aTag.substr(0, 128));
  line += ": ";
  size_t take = aText.size();
  const bool cut = take > kMaxLineBytes;
  if (cut) {
    take = kMaxLineBytes;
    // Back to the start of a UTF-8 character.
    while (take > 0 && (static_cast<unsigned char>(aText[take]) & 0xC0) == 0x80) --take;
  }
  const size_t textStart = line.size();
  line.append(aText.substr(0, take));
  for (size_t i = textStart; i < line.size(); ++i) {
    if (line[i] == '\r' || line[i] == '\n') line[i] = ' ';
  }
  if (cut) line.append(kCutMark);
  return line;
}

namespace detail {

void Write(TTraceKind aKind, std::string_view aTag, std::string_view aText) noexcept {
  try {
    const std::string line = LineOf(aKind, aTag, aText);  // built outside the lock
    TTraceWriter& writer = Writer();
    platform::CriticalSectionGuard guard(writer.fLock);
    AppendLocked(writer, line);
  } catch (...) {
    // No memory for the line: it is lost.
  }
}

void WriteFormatted(TTraceKind aKind, std::string_view aTag, std::string_view aFormat, const TFormatArg* aArgs,
                    size_t aCount) noexcept {
  try {
    Write(aKind, aTag, SafeFormatArgs(aFormat, aArgs, aCount));
  } catch (...) {
  }
}

}  // namespace detail

bool Start(const std::string& aPath) noexcept {
  try {
    TTraceWriter& writer = Writer();
    platform::CriticalSectionGuard guard(writer.fLock);
    CloseLocked(writer);
    writer.fFile = platform::AppendFileOpen(aPath);
    if (writer.fFile == nullptr) return false;
    writer.fPath = aPath;
    writer.fWritten = 0;
    writer.fLimit = writer.fNextLimit;
    const std::string program = platform::CurrentExecutablePath();
    const std::string module = platform::CurrentModulePath();
    AppendLocked(writer, LineOf(TTraceKind::tkInfo, kTraceTag,
                                "Trace started by process " + std::to_string(platform::CurrentProcessId()) + " (" +
                                    program + "), library " + module));
    detail::gEnabled.store(writer.fFile != nullptr, std::memory_order_relaxed);
    return writer.fFile != nullptr;
  } catch (...) {
    return false;
  }
}

void Stop() noexcept {
  detail::gEnabled.store(false, std::memory_order_relaxed);
  TTraceWriter& writer = Writer();
  // Never wait here (this runs at unload, when a thread that held the lock
  // may be gone): a file busy right now stays open until the process ends.
  if (!writer.fLock.TryEnter()) return;
  CloseLocked(writer);
  writer.fLock.Leave();
}

std::string Path() {
  TTraceWriter& writer = Writer();
  platform::CriticalSectionGuard guard(writer.fLock);
  return writer.fPath;
}

void SetMaxFileBytesForTests(uint64_t aBytes) {
  TTraceWriter& writer = Writer();
  platform::CriticalSectionGuard guard(writer.fLock);
  writer.fNextLimit = aBytes == 0 ? kMaxFileBytes : aBytes;
}

namespace {

// The trace of this load: opened from the environment when the library is
// loaded, closed when it is unloaded.
struct TTraceOfThisLoad {
  TTraceOfThisLoad() noexcept {
    try {
      std::string path;
      if (platform::EnvironmentGet(kEnvironmentVariable, path) && !path.empty()) Start(path);
    } catch (...) {
    }
  }
  ~TTraceOfThisLoad() { Stop(); }
};
const TTraceOfThisLoad gTraceOfThisLoad;

}  // namespace

}  // namespace trace
