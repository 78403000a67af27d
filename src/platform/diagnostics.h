// What error reports and system information read from the operating system:
// memory and disk figures, the system's version facts, the module and the
// host program, the current call stack, a file's MD5 digest, and writing a
// report file next to others without ever overwriting one.
//
// Every function here is allowed to fail quietly (a zero, an empty text, a
// false): a report is written with what could be found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------
// Memory (bytes).
struct MemoryStatus {
  uint64_t physicalTotal = 0, physicalAvailable = 0;
  uint64_t pagingTotal = 0, pagingAvailable = 0;  // page file / swap
  uint64_t virtualTotal = 0, virtualAvailable = 0;  // the process's address space
};
bool QueryMemoryStatus(MemoryStatus& aStatus);

// Bytes the heap manager currently has handed out to this process (0 unknown).
uint64_t HeapAllocatedBytes();

// The process's resident memory: pages in physical memory now (POSIX VmRSS,
// Windows working set); 0 unknown.
uint64_t ProcessResidentBytes();

// ---------------------------------------------------------------------------
// The operating system.
struct OsFacts {
  bool isWindows = false;
  // Windows version information (isWindows).
  uint32_t platformId = 0;  // 0 Win32s, 1 9x family, 2 NT family
  uint32_t major = 0, minor = 0, build = 0;
  std::string servicePack;      // the version information's service-pack text
  uint8_t productType = 1;      // 1 workstation, 2 domain controller, 3 server
  uint16_t suiteMask = 0;
  bool hasProductInfo = false;  // the product-information call exists and answered
  uint32_t productInfoType = 0;
  bool metricServerR2 = false, metricStarter = false, metricTablet = false, metricMediaCenter = false;
  // Both.
  bool isAmd64 = false;               // processor architecture AMD64
  bool is64BitArchitecture = false;   // AMD64, IA64 (or any 64-bit machine elsewhere)
  std::string buildInfo;              // Windows: the BuildLab value; else the kernel's release and version
  int64_t installDate = 0;            // seconds since 1970-01-01 UTC, 0 unknown
  // Other systems: names as the system gives them.
  std::string manufacturer, majorName, minorName;
};
OsFacts QueryOsFacts();

// ---------------------------------------------------------------------------
// The machine section's other facts.
struct DiskSpace {
  bool ok = false;
  uint64_t total = 0, free = 0;
};
// The system drive: "c:\" on Windows, "/" elsewhere.
DiskSpace QuerySystemDiskSpace();
// Milliseconds since the system started.
uint64_t SystemUpTimeMs();

struct LanguageFacts {
  uint32_t systemId = 0, userId = 0;   // language ids (0 where the system has none)
  std::string systemName, userName;    // English names
};
LanguageFacts QueryLanguages();
std::string DefaultPrinterName();  // empty when there is none
struct MonitorFacts {
  bool primary = false;
  uint32_t pixelsPerInch = 0;
};
std::vector<MonitorFacts> QueryMonitors();
bool DebuggerAttached();

// ---------------------------------------------------------------------------
// The module that holds this code (the shared library, or the program it is
// linked into) and the host program.
std::string CurrentModulePath();
// The host's command line after the program name.
std::vector<std::string> CommandLineArguments();
// The module's link time, seconds since 1970-01-01 UTC (0 unknown): the
// executable header's stamp on Windows, the file's modification time else.
int64_t ModuleLinkTime();
// Product name and FileVersion of the module's version resource (empty where
// there is no resource).
struct ModuleVersion {
  std::string productName, fileVersion;
};
ModuleVersion QueryModuleVersion();

// ---------------------------------------------------------------------------
// Files.
// The common application-data folder with a trailing separator (Windows: the
// all-users application data; elsewhere $XDG_STATE_HOME, else ~/.local/state).
std::string CommonAppDataFolder();
inline constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif
// Creates aPath with every missing parent; true when it exists afterwards.
bool CreateDirectories(const std::string& aPath);
bool FileExists(const std::string& aPath);
// Creates aPath only when it does not exist yet and writes aBytes into it.
enum class CreateNewResult { kWritten, kExists, kFailed };
CreateNewResult FileCreateNew(const std::string& aPath, const std::string& aBytes);
// The MD5 digest of a file's contents as 32 lower-case hex digits, empty when
// the file cannot be read.
std::string FileMd5Hex(const std::string& aPath);

// ---------------------------------------------------------------------------
// The calling thread's call stack as text, one frame a line (module, offset,
// and function, file and line where known), starting with the caller of this
// function and skipping aSkip more frames; lines are separated by CR LF.
// Empty when no frame was found.
std::string CurrentCallStackText(int aSkip);

}  // namespace platform
