// Where the runtime foundation hands what went wrong on its threads: the info
// values a thread body stores when its Execute raised, and exceptions that a
// worker caught and survived. Each is passed on to the exception handler
// (info values are remembered for reports; caught and stored exceptions write
// a report) and kept in a bounded in-memory list (the newest kMaxEntries
// entries) that tests read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace exceptionrecorder {

inline constexpr size_t kMaxEntries = 256;

enum class TRecordKind : uint8_t { rkInfo = 0, rkCaughtException = 1, rkStoredException = 2 };

struct TRecordEntry {
  TRecordKind fKind = TRecordKind::rkInfo;
  std::u16string fName;    // info name, the context of a caught exception, or empty
  std::u16string fValue;   // info value, "<class>: <message>", or a stored exception's text
  int64_t fCreated = 0;    // wall clock, ms since 1970
  int64_t fModified = 0;
  uint32_t fCounter = 1;   // 1 at creation, +1 per update of the same info name
};

// Updates the info entry with this name (value, modified time, counter + 1)
// or appends a new one.
void StoreInfo(std::u16string_view aName, std::u16string_view aValue);
void StoreInfo(std::string_view aName, std::string_view aValue);  // UTF-8
// Records an exception that was caught and handled in aContext.
void HandleCaughtException(const std::exception& aException, std::string_view aContext) noexcept;
// Records an error that is reported rather than raised (the watchdog's
// "WatchDog Timeout").
void StoreException(std::string_view aMessage) noexcept;

// A copy of the entries, oldest first.
std::vector<TRecordEntry> Snapshot();
// Drops every entry (tests).
void Clear();

}  // namespace exceptionrecorder
