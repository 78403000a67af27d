/*
 * Turns a TReportContext into the lines of a report, encodes them as UTF-16 bytes and stores them
 * under a time-stamped file name. BuildReportLines fixes the sections and their order,
 * EncodeReport turns its lines into file bytes, and SaveReport picks a free name through
 * ReportFileName, which cleans the product name with FileNameProduct. None of these functions
 * keeps state, so the clock that names the file is passed in by the caller.
 */
#include "debug/errorreport.h"

#include <cstdio>

#include "platform/diagnostics.h"
#include "platform/platform.h"

namespace errorreport {

namespace {

std::u16string Ascii(std::string_view aText) { return platform::Utf8ToUtf16(std::string(aText)); }

// The "*" width pads with zeros to at least aDigits, so 0x1F with 8 digits gives "0000001F"; 24
// bytes hold all 16 digits of a uint64_t.
std::u16string Hex(uint64_t aValue, int aDigits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", aDigits, static_cast<unsigned long long>(aValue));
  return Ascii(text);
}

std::u16string Number(int64_t aValue) { return Ascii(std::to_string(aValue)); }

}  // namespace

std::u16string FormatDateTime(int64_t aWallClockMs) {
  const platform::LocalDateTime t = platform::ToLocalDateTime(aWallClockMs);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return Ascii(text);
}

std::u16string FormatDateTimeMs(int64_t aWallClockMs) {
  const platform::LocalDateTime t = platform::ToLocalDateTime(aWallClockMs);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return Ascii(text);
}

// The machine lines come first and are copied as they are, so the caller's last empty line is what
// separates them from the application section.
std::vector<std::u16string> BuildReportLines(const TReportContext& c) {
  std::vector<std::u16string> lines;
  for (const std::string& line : c.fMachineLines) lines.push_back(Ascii(line));
  lines.push_back(u"- Application -");
  lines.push_back(u"Name         : " + Ascii(c.fProductName.empty() ? "-" : c.fProductName) + u" (" +
                  Number(c.fBitness) + u"-bit)");
  lines.push_back(u"Version      : " + Ascii(c.fFileVersion.empty() ? "-" : c.fFileVersion));
  lines.push_back(u"Hash         : " + Ascii(c.fHash));
  lines.push_back(u"Path         : " + Ascii(c.fHostPath));
  lines.push_back(u"Module Path  : " + Ascii(c.fModulePath));
  if (!c.fArguments.empty()) {
    lines.push_back(u"ParamCount   : " + Number(static_cast<int64_t>(c.fArguments.size())));
    lines.push_back(u"Param 1      : " + Ascii(c.fArguments.front()));
  }
  lines.push_back(u"Build date   : " + FormatDateTime(c.fBuildTime));
  // A shared library has no application object of its own.
  lines.push_back(u"State        : -");
  lines.push_back(u"Start Date   : " + FormatDateTime(c.fStartTime));
  // A clock that is at or behind the start time gives 0; otherwise whole seconds are kept, so a
  // start of 1000 and a now of 62500 give 61.
  const int64_t upSeconds = c.fNow > c.fStartTime ? (c.fNow - c.fStartTime) / 1000 : 0;
  lines.push_back(u"Up Time      : " + Number(upSeconds) + u" seconds");
  // Shifting by 20 gives whole mebibytes, rounded down: 5,000,000 bytes print as 4MB.
  lines.push_back(u"Memory       : " + Number(static_cast<int64_t>(c.fHeapBytes >> 20)) + u"MB");
  if (c.fDebugger) lines.push_back(u"Debugger     : True");
  lines.push_back(u"");
  lines.push_back(u"- Error -");
  lines.push_back(u"Date         : " + FormatDateTime(c.fNow));
  lines.push_back(u"Address      : " + Hex(c.fAddress, 16));
  lines.push_back(u"Source       : " + Number(c.fSource));
  if (c.fHasThread) lines.push_back(u"Thread       : " + c.fThreadName + u" " + Hex(c.fThreadId, 8));
  lines.push_back(u"Error Count  : " + Number(c.fErrorCount));
  lines.push_back(u"");
  lines.push_back(u"- Message -");
  lines.push_back(c.fMessage);
  lines.push_back(u"");
  // The threshold drops a stack that is little more than its heading: the reporting-thread heading
  // with its CR LF is 37 characters, so "*Failed*" gives 45 and is left out.
  if (c.fCallStack.size() > 64) {
    lines.push_back(u"Additional Call Stack Information:");
    lines.push_back(Ascii(c.fCallStack));
  }
  lines.push_back(u"");
  lines.push_back(u"- Threads -");
  for (const std::u16string& line : c.fThreadLines) lines.push_back(line);
  lines.push_back(u"");
  lines.push_back(u"- Info -");
  for (const TInfoLine& info : c.fInfo) {
    // A value stored once shows only its creation time; from the second store on, the counter and
    // the time of the last change are added.
    if (info.fCounter < 2) {
      lines.push_back(info.fName + u": " + info.fValue + u" (" + FormatDateTime(info.fCreated) + u")");
    } else {
      lines.push_back(info.fName + u": " + info.fValue + u" (" + FormatDateTime(info.fCreated) + u" - [" +
                      Number(info.fCounter) + u"] - " + FormatDateTime(info.fModified) + u")");
    }
  }
  if (!c.fDBLocks.empty()) {
    lines.push_back(u"");
    lines.push_back(u"- DBLock Items -");
    // Walked from the back, so the newest lock is printed first.
    for (auto it = c.fDBLocks.rbegin(); it != c.fDBLocks.rend(); ++it) {
      lines.push_back(Hex(it->fThreadId, 8) + u" : " + it->fName + u" (" + FormatDateTimeMs(it->fCreated) + u")" +
                      (it->fFullAccess ? u" W - " : u" R - ") +
                      (it->fMarkedForDeletion ? u" [Marked For Deletion] since " + FormatDateTimeMs(it->fDeleted)
                                              : std::u16string(u" [Active]")));
    }
  }
  if (!c.fTracks.empty()) {
    lines.push_back(u"");
    lines.push_back(u"- Track Items -");
    for (const TTrackLine& track : c.fTracks) {
      std::u16string state;
      // A failed mark takes precedence over a deletion mark; both use fTouched as their time.
      if (track.fMarkedForFailed) state = u" [Marked For Failed!!!] since " + FormatDateTime(track.fTouched);
      else if (track.fMarkedForDeletion) state = u" [Marked For Deletion] since " + FormatDateTime(track.fTouched);
      else state = u" [Active]";
      lines.push_back(Hex(track.fThreadId, 8) + u" : " + track.fName + u" (" + FormatDateTime(track.fCreated) + u")" +
                      state + (track.fIsInLock ? u" [InLock]" : u" [OutsideLock]"));
    }
  }
  return lines;
}

std::string EncodeReport(const std::vector<std::u16string>& aLines) {
  // Each unit is written low byte first, so u'A' becomes 0x41 0x00, and CR LF closes every line,
  // the last one too.
  std::string bytes = "\xFF\xFE";
  auto put = [&bytes](char16_t aUnit) {
    bytes += static_cast<char>(aUnit & 0xFF);
    bytes += static_cast<char>(aUnit >> 8);
  };
  for (const std::u16string& line : aLines) {
    for (char16_t unit : line) put(unit);
    put(u'\r');
    put(u'\n');
  }
  return bytes;
}

std::string FileNameProduct(std::string_view aProductName) {
  std::string name;
  for (char ch : aProductName) {
    // Only the listed characters are dropped; spaces stay until the trim, so " My:App? " becomes
    // "MyApp".
    if (std::string_view("\"*/:<>?\\|").find(ch) == std::string_view::npos) name += ch;
  }
  const size_t first = name.find_first_not_of(' ');
  // An empty name, or one left with nothing but spaces, gives "file".
  if (first == std::string::npos) return "file";
  name.erase(0, first);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

std::string ReportFileName(std::string_view aProductName, int64_t aWallClockMs) {
  const platform::LocalDateTime t = platform::ToLocalDateTime(aWallClockMs);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, " %04d%02d%02d %02d%02d%02d %03d.dat", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return FileNameProduct(aProductName) + stamp;
}

std::string SaveReport(const std::string& aFolder, std::string_view aProductName, const std::string& aBytes,
                       int64_t (*aClock)()) {
  // Each attempt reads the clock again, so after a one-millisecond wait a finer clock yields a new
  // name; after 1000 taken names the save gives up.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = aFolder + ReportFileName(aProductName, aClock());
    switch (platform::FileCreateNew(path, aBytes)) {
      case platform::CreateNewResult::kWritten: return path;
      // A failure other than an existing file is not retried.
      case platform::CreateNewResult::kFailed: return {};
      case platform::CreateNewResult::kExists: platform::SleepMs(1); break;
    }
  }
  return {};
}

}  // namespace errorreport
