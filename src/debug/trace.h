// The opt-in trace: with ZVF_TRACE=<file> in the environment when the library
// loads, every log line of the library is appended to that file with its
// time, thread, kind and tag, so that a host's developer can follow what the
// library did. Without the variable nothing is opened and a log call costs
// one relaxed atomic load: the text is formatted only behind that check.
//
// Every logging entry point of the library (TObjectEx's class-level ones and
// the log client's) ends in Log / LogLine here; nothing else writes the file.
// Writing is serialised by one lock, bounded (kMaxLineBytes per line,
// kMaxFileBytes per process) and never raises: a line that cannot be written
// is lost.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/safeformat.h"

namespace trace {

// The kind of a line: the letter after the thread id.
enum class TTraceKind : char {
  tkNotice = 'N',
  tkInfo = 'I',
  tkWarning = 'W',
  tkError = 'E',
  tkFatal = 'F',
  tkCommand = 'C',
  tkAlert = 'A',
  tkWatch = 'V',
  tkCounter = 'K',
};

inline constexpr const char* kEnvironmentVariable = "ZVF_TRACE";
// A longer text is cut (at a character) and marked with kCutMark.
inline constexpr size_t kMaxLineBytes = 4096;
inline constexpr std::string_view kCutMark = " [...]";
// After this many bytes written by one process the trace ends with a last
// line saying so.
inline constexpr uint64_t kMaxFileBytes = 64ull << 20;

namespace detail {
// True while a trace file is open. Read relaxed on every log call; set and
// cleared under the writer's lock.
extern std::atomic<bool> gEnabled;

void Write(TTraceKind aKind, std::string_view aTag, std::string_view aText) noexcept;
void WriteFormatted(TTraceKind aKind, std::string_view aTag, std::string_view aFormat, const TFormatArg* aArgs,
                    size_t aCount) noexcept;

// Out of line and cold, so that a call site keeps only the check.
template <class Text, class... Args>
[[gnu::cold, gnu::noinline]] void Emit(TTraceKind aKind, const char* aTag, const Text& aText,
                                       const Args&... aArgs) noexcept {
  const TFormatArg text(aText);
  if constexpr (sizeof...(Args) == 0) {
    Write(aKind, aTag, text.AsText());  // one argument: the text as it is
  } else {
    const TFormatArg args[] = {TFormatArg(aArgs)...};
    WriteFormatted(aKind, aTag, text.AsText(), args, sizeof...(Args));
  }
}
}  // namespace detail

// Whether a trace file is open (one relaxed load).
inline bool Enabled() noexcept { return detail::gEnabled.load(std::memory_order_relaxed); }

// A log call: aText alone is written as it is; with arguments it is a
// SafeFormat format. Nothing is evaluated beyond the check when disabled.
template <class Text, class... Args>
inline void Log(TTraceKind aKind, const char* aTag, const Text& aText, const Args&... aArgs) noexcept {
  if (Enabled()) [[unlikely]] {
    detail::Emit(aKind, aTag, aText, aArgs...);
  }
}

// A line whose text is ready (callers check Enabled() before building it).
inline void LogLine(TTraceKind aKind, std::string_view aTag, std::string_view aText) noexcept {
  if (Enabled()) detail::Write(aKind, aTag, aText);
}

// Opens aPath for appending and starts tracing (a file already open is
// closed first); false when it cannot be opened, and the trace is then off.
// Done at load time from ZVF_TRACE; tests call it directly.
bool Start(const std::string& aPath) noexcept;
// Stops tracing and closes the file. Never waits: when another thread is
// writing at this moment the file is left to the process's end.
void Stop() noexcept;
// The path of the open trace file (empty when off).
std::string Path();
// Tests: the limit of bytes per process (0 goes back to kMaxFileBytes); it
// applies from the next Start.
void SetMaxFileBytesForTests(uint64_t aBytes);

// One line as written (without the line end): "<yyyy-mm-dd hh:nn:ss.zzz>
// <thread id> <kind letter> <tag>: <text>". Line breaks in aText become
// spaces; a text above kMaxLineBytes is cut.
std::string FormatLine(int64_t aWallClockMs, uint32_t aThreadId, TTraceKind aKind, std::string_view aTag,
                       std::string_view aText);

}  // namespace trace
