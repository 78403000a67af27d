// TExceptionHandler: writes one plain-text error report per incident into
// "<common application data>/Zevrant/Errors/" so that support can read what
// happened: the machine, the host, the error with its call stack, every
// registered thread with what it waits for, and the remembered info values.
//
// All operations are class-level and may be called from any thread; one
// process-wide lock serialises the lists and the whole report writing. Report
// writing never raises: a failure simply loses that report. At most
// kMaxReports reports are written per process, and only during the first
// kReportDays days after the library was built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TExceptionHandler {
 public:
  static constexpr int32_t kMaxReports = 10;
  static constexpr int64_t kReportDays = 100;

  // Where a report came from (its "Source" line).
  static constexpr int kSourceStoreException = 1;
  static constexpr int kSourceUnhandled = 3;
  static constexpr int kSourceApplicationEvent = 4;
  static constexpr int kSourceSevere = 5;
  static constexpr int kSourceFrozen = 6;

  // A report with source 1 (direct calls, caught exceptions, LogFatal, the watchdog).
  static void StoreException(std::string_view aMessage) noexcept;
  // A report with source 6: the process is frozen, not crashed.
  static void StoreFrozenException(std::string_view aMessage) noexcept;
  // Updates the first info value of this name (value, modified time, counter
  // + 1) or appends one; StoreInfoAlways always appends.
  static void StoreInfo(std::u16string_view aName, std::u16string_view aValue) noexcept;
  static void StoreInfo(std::string_view aName, std::string_view aValue) noexcept;  // UTF-8
  static void StoreInfoAlways(std::u16string_view aName, std::u16string_view aValue) noexcept;

  // A database lock taken by the calling thread (aWrite: a write lock).
  static void BeginDBLock(std::u16string_view aName, bool aWrite) noexcept;
  // Marks the calling thread's newest unmarked lock of this name as released
  // (true when one was found) and drops released ones whose grace time ended.
  static bool EndDBLock(std::u16string_view aName) noexcept;

  // Tracked operations: an id for the item, then its changes by id.
  static uint64_t BeginTrack(std::u16string_view aName) noexcept;
  static void TrackAddLockInfo(uint64_t aId, std::u16string_view aInfo) noexcept;
  static void TrackInLock(uint64_t aId) noexcept;
  static void TrackMarkFailed(uint64_t aId) noexcept;
  static void TrackMarkForDeletion(uint64_t aId) noexcept;

  // Writes a report; returns its path, or empty when none was written.
  // aCrashedStack: the call stack of the thread that crashed, walked from its
  // exception context (one frame a line); empty: the reporting thread's own.
  static std::string WriteErrorReport(int aSource, std::string_view aMessage, uint64_t aAddress = 0,
                                      std::string_view aCrashedStack = {}) noexcept;
  // The path of the last report written by this process (empty if none).
  static std::string LastReportPath();
  // The folder reports go to, with a trailing separator (empty when unknown).
  static std::string ReportFolder();

  // Whether this process may still write reports (the days after the build).
  static bool WithinReportWindow() noexcept;

  // Installs the process-wide hooks again (for hosts that replaced them).
  static void ReInit() noexcept;

  // Tests: the build time the window is measured from (wall clock ms; 0 goes
  // back to the module's own), and a fresh start (count, lists, start time).
  static void SetBuildTimeForTests(int64_t aWallClockMs);
  static void ResetForTests();
  static int32_t ReportCount();
};
