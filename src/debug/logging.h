// The log client: TLogCollector, the class-level facade through which the
// library logs, over TLogClient, a background thread that owns the queue of
// records for the external log server and the connection to it.
//
// The client is present but quiet: its per-message entry points discard what
// they are given (the opt-in trace of debug/trace.h still sees every line),
// and the step that would connect to the log server and obtain a log
// signature does nothing, so no record is queued or sent. What does happen:
// the thread starts on first use, log tags are registered and numbered, and
// LogFatal also stores the message as an error report. The send path (queue,
// flush, TPipeClient) is complete and is what would carry records once a
// signature exists.
//
// Lifetime: created by the first TLogCollector call, freed by the unit
// initializer's finalization at priority 0 (the last service to go). When the
// library is unloaded without FinalizeLibrary, the client is not waited for:
// its thread stays parked in its wait and its state is left allocated, so
// that neither the host's exit nor the unload blocks on it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "debug/logging/pipes/types.h"
#include "oop/patterns/singleton.h"
#include "utils/exceptions.h"

// The arguments of a format-taking operation: LogString("%d:%s", {1, "a"}, 0).
using TLogArgs = std::initializer_list<TFormatArg>;

class TLogClient final : public TObjectEx {
  ZVF_OBJECT("TLogClient", Exception)
 public:
  static constexpr char16_t kLogServerPipe[] = u"ZV_LogServer_1";

  // Predefined tags.
  static constexpr uint32_t kTagInfo = 0;
  static constexpr uint32_t kTagFontIssue = 100;
  static constexpr uint32_t kTagPerformance = 200;
  static constexpr uint32_t kTagGarbage = 210;
  static constexpr uint32_t kTagThread = 300;
  static constexpr uint32_t kTagSQLite = 400;
  static constexpr uint32_t kTagProgress = 500;
  static constexpr uint32_t kTagConsole = 600;
  static constexpr uint32_t kTagObject = 700;
  static constexpr uint32_t kTagOrder = 800;
  static constexpr uint32_t kTagPlatformObjects = 1234;
  static constexpr uint32_t kTagCommunication = 2500;
  static constexpr uint32_t kTagImportant = 2900;
  static constexpr uint32_t kTagWarning = 6666;
  static constexpr uint32_t kTagFatal = 8877;
  static constexpr uint32_t kTagError = 9999;
  // A registered name gets this plus its position in the list of names.
  static constexpr uint32_t kFirstRegisteredTag = 1000;

  // Creates the queue and the pipe client and starts the thread (running,
  // named "TLogClient").
  TLogClient();
  // Tells the thread to end and waits for it (not when the library is being
  // unloaded without FinalizeLibrary: see the file comment).
  ~TLogClient() override;

  // The per-message entry points: they discard their arguments (the trace, when
  // on, writes them).
  void LogString(std::string_view aString, uint32_t aTag) noexcept;
  void LogAlert(std::string_view aString, uint32_t aTag) noexcept;
  void LogAlert(std::string_view aFormat, TLogArgs aArgs, uint32_t aTag) noexcept;
  void LogCommand(std::string_view aString, uint32_t aTag) noexcept;
  void WatchValue(std::string_view aName, std::string_view aValue) noexcept;
  void TouchCounter(std::string_view aName) noexcept;
  void ReleaseCounter(std::string_view aName) noexcept;

  // kFirstRegisteredTag + the name's position; a new name is appended and
  // announced ("Tag=%d:%s", tag 0). Any thread.
  uint32_t LogRegTag(std::string_view aName);
  // The name of a tag: predefined, registered, or else its number.
  std::string TagName(uint32_t aTag) const;
  // The name of a predefined tag, or null.
  static const char* PredefinedTagName(uint32_t aTag) noexcept;

  bool Active() const noexcept;
  // False also drops what is queued. Logged ("Set TLogClient.Active to ...").
  void SetActive(bool aValue);
  bool Instant() const noexcept;
  void SetInstant(bool aValue) noexcept;

  // The send path, which nothing in this library feeds: a record stamped with
  // the calling thread and the client's time base, and the queue the thread
  // flushes. A record meets the connect step there; while the client has no
  // log signature (always, here) it is dropped.
  TNamedPipeObject NewRecord(TMessageType aType, uint32_t aTag, std::string_view aText) const;
  void Queue(TNamedPipeObject aRecord);
  size_t QueuedCount() const;
  // Waits until the thread has handled everything queued so far; false when
  // that did not happen within aTimeoutMs.
  bool WaitForFlush(uint32_t aTimeoutMs) const;
  // Records the thread dropped for want of a log signature.
  uint64_t DroppedCount() const noexcept;
  // Records the thread handed to the pipe client.
  uint64_t SentCount() const noexcept;
  uint32_t LogSignature() const noexcept;

  // The time base: counts per second, and whether it is the high-resolution
  // counter (else the millisecond tick count, 1000 per second).
  int64_t Frequency() const noexcept;
  bool IsHighResolution() const noexcept;
  // The OS thread id of the client thread.
  uint32_t ThreadId() const noexcept;

  struct TState;  // everything the thread touches; see logging.cpp

 private:
  TState* fState;  // owned; left allocated when the library is unloaded without finalization
};

// The class-level facade (singleton over TLogClient, initializer priority 0).
// Every operation creates the client on first use; errors of the singleton
// (asked while or after it is freed) reach the caller. Format-taking
// operations format only when the result is used (the trace is on, or an
// error report is written).
class TLogCollector : public TSingleton<TLogClient> {
 public:
  static uint32_t RegLogTag(std::string_view aName) { return Lease()->LogRegTag(aName); }

  static void LogString(std::string_view aString, uint32_t aTag = TLogClient::kTagInfo);
  static void LogString(std::string_view aFormat, TLogArgs aArgs, uint32_t aTag = TLogClient::kTagInfo);
  static void LogAlert(std::string_view aString, uint32_t aTag);
  static void LogAlert(std::string_view aFormat, TLogArgs aArgs, uint32_t aTag);
  static void LogCommand(std::string_view aString, uint32_t aTag);
  // LogString with tag 6666 / 9999.
  static void LogWarning(std::string_view aString);
  static void LogWarning(std::string_view aFormat, TLogArgs aArgs);
  static void LogError(std::string_view aString);
  static void LogError(std::string_view aFormat, TLogArgs aArgs);
  // Stores aString with the exception handler (an error report), then
  // LogAlert with tag 8877.
  static void LogFatal(std::string_view aString);
  static void LogFatal(std::string_view aFormat, TLogArgs aArgs);
  static void WatchValue(std::string_view aName, std::string_view aValue);
  static void WatchValue(std::string_view aName, int64_t aValue);
  static void WatchValue(std::string_view aNameFormat, TLogArgs aArgs, std::string_view aValue);
  static void TouchCounter(std::string_view aName);
  static void TouchCounter(std::string_view aNameFormat, TLogArgs aArgs);
  static void ReleaseCounter(std::string_view aName);
  static void ReleaseCounter(std::string_view aNameFormat, TLogArgs aArgs);
};
