// The text of an error report and its file: which lines, in which order, and
// how they are named and stored. Everything variable comes in through
// TReportContext, so a report can be built from fixed facts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace errorreport {

struct TInfoLine {
  std::u16string fName, fValue;
  int64_t fCreated = 0, fModified = 0;  // wall clock ms
  uint32_t fCounter = 1;
};

struct TDBLockLine {
  std::u16string fName;
  uint32_t fThreadId = 0;
  int64_t fCreated = 0, fDeleted = 0;
  bool fMarkedForDeletion = false;
  bool fFullAccess = false;
};

struct TTrackLine {
  std::u16string fName;
  uint32_t fThreadId = 0;
  int64_t fCreated = 0, fTouched = 0;
  bool fMarkedForDeletion = false, fMarkedForFailed = false, fIsInLock = false;
};

struct TReportContext {
  std::vector<std::string> fMachineLines;  // the machine section, ending with an empty line
  std::string fProductName;                // from the version resource
  int fBitness = 64;
  std::string fFileVersion;
  std::string fHash;                       // MD5 of the library file, 32 hex digits or empty
  std::string fHostPath;
  std::string fModulePath;
  std::vector<std::string> fArguments;     // the host's arguments after its path
  int64_t fBuildTime = 0;                  // wall clock ms
  int64_t fStartTime = 0;
  int64_t fNow = 0;
  uint64_t fHeapBytes = 0;
  bool fDebugger = false;
  uint64_t fAddress = 0;                   // the exception's address, 0 when none
  int fSource = 1;
  bool fHasThread = false;                 // the calling thread is registered
  std::u16string fThreadName;
  uint32_t fThreadId = 0;
  int32_t fErrorCount = 0;
  std::u16string fMessage;
  std::string fCallStack;                  // heading and frames
  std::vector<std::u16string> fThreadLines;
  std::vector<TInfoLine> fInfo;
  std::vector<TDBLockLine> fDBLocks;       // in list order (printed last to first)
  std::vector<TTrackLine> fTracks;
};

// "yyyy-mm-dd hh:nn:ss" (and with ":zzz") in local time.
std::u16string FormatDateTime(int64_t aWallClockMs);
std::u16string FormatDateTimeMs(int64_t aWallClockMs);

std::vector<std::u16string> BuildReportLines(const TReportContext& aContext);

// UTF-16LE with a byte-order mark, every line ended by CR LF.
std::string EncodeReport(const std::vector<std::u16string>& aLines);

// The product name with '"' * / : < > ? \ | removed and spaces trimmed;
// "file" when nothing remains.
std::string FileNameProduct(std::string_view aProductName);
// "<product> yyyymmdd hhnnss zzz.dat" for the local time of aWallClockMs.
std::string ReportFileName(std::string_view aProductName, int64_t aWallClockMs);

// Saves aBytes in aFolder under ReportFileName for aClock's time, never over
// an existing file: while the name is taken (two reports in one millisecond,
// or one tick of a coarse clock) it waits a millisecond and takes the time
// again. The path, or empty on failure.
std::string SaveReport(const std::string& aFolder, std::string_view aProductName, const std::string& aBytes,
                       int64_t (*aClock)());

}  // namespace errorreport
