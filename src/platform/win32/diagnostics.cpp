// Diagnostics facts on Windows: memory status, version APIs, the registry,
// the module's headers and version resource, BCrypt's MD5 and the system's
// stack capture.
#include <windows.h>
#include <bcrypt.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/fileversion.h"
#include "platform/platform.h"
#include "platform/win32/stackwalk.h"

namespace platform {

namespace {

// These helpers bridge wchar_t and char16_t, which are both 16-bit UTF-16 units on Windows. Narrow
// gives UTF-8.
std::u16string U16(const wchar_t* aText) { return std::u16string(reinterpret_cast<const char16_t*>(aText)); }
std::string Narrow(const wchar_t* aText) { return Utf16ToUtf8(U16(aText)); }
const wchar_t* W(const std::u16string& aText) { return reinterpret_cast<const wchar_t*>(aText.c_str()); }

// Finds the module that holds this code from the address of this very function. No reference is
// added, so nothing has to be freed.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// GetModuleFileNameW returns the buffer size when the name was cut off. The buffer therefore
// doubles from MAX_PATH (260, 520, 1040, ...) until the name fits. It gives an empty string on
// error or past 32768 characters.
std::string ModuleFileName(HMODULE aModule) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(aModule, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return Narrow(buffer.data());
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

const wchar_t kCurrentVersionKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion";

// Reads a string value of up to 511 characters. The size passed leaves room for one terminator,
// which is then placed at the returned length, since a stored registry string need not end in one.
// Non-string types and any failure return false and leave aText unchanged.
bool ReadRegistryText(HKEY aRoot, const wchar_t* aKey, const wchar_t* aValue, REGSAM aAccess, std::string& aText) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(aRoot, aKey, 0, aAccess, &key) != ERROR_SUCCESS) return false;
  wchar_t buffer[512] = {};
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  DWORD type = 0;
  const LONG rc = RegQueryValueExW(key, aValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  buffer[size / sizeof(wchar_t) < 511 ? size / sizeof(wchar_t) : 511] = 0;
  aText = Narrow(buffer);
  return true;
}

// Only a REG_DWORD value is accepted, and aNumber is left unchanged on any failure.
bool ReadRegistryDword(HKEY aRoot, const wchar_t* aKey, const wchar_t* aValue, REGSAM aAccess, uint32_t& aNumber) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(aRoot, aKey, 0, aAccess, &key) != ERROR_SUCCESS) return false;
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  const LONG rc = RegQueryValueExW(key, aValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD) return false;
  aNumber = value;
  return true;
}

// ticks joins the two halves into one count of 100-ns units. For example, the epoch constant
// itself gives 0 and adding 10^7 ticks gives 1 second. Earlier times give 0.
int64_t FileTimeToUnixSeconds(const FILETIME& aTime) {
  const uint64_t ticks = (static_cast<uint64_t>(aTime.dwHighDateTime) << 32) | aTime.dwLowDateTime;
  const uint64_t kEpoch = 116444736000000000ULL;  // 1970-01-01 in 100-ns units since 1601
  return ticks < kEpoch ? 0 : static_cast<int64_t>((ticks - kEpoch) / 10000000ULL);
}

}  // namespace

// aStatus is cleared first, so a failed query leaves zeros rather than stale values.
bool QueryMemoryStatus(MemoryStatus& aStatus) {
  aStatus = {};
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return false;
  aStatus.physicalTotal = status.ullTotalPhys;
  aStatus.physicalAvailable = status.ullAvailPhys;
  aStatus.pagingTotal = status.ullTotalPageFile;
  aStatus.pagingAvailable = status.ullAvailPageFile;
  aStatus.virtualTotal = status.ullTotalVirtual;
  aStatus.virtualAvailable = status.ullAvailVirtual;
  return true;
}

uint64_t HeapAllocatedBytes() {
  // What the heaps have handed out: the busy blocks of every heap of the
  // process (the C runtime's malloc allocates from one of them). Each heap is
  // locked while it is walked; its lock is recursive, so a thread that
  // crashed inside the heap and reports on itself does not wait for itself.
  HANDLE heaps[64];
  // GetProcessHeaps returns the total number of heaps, which can exceed 64. The loop bound keeps
  // to the 64 handles actually stored.
  const DWORD count = GetProcessHeaps(64, heaps);
  uint64_t bytes = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    // A heap that cannot be locked is skipped rather than walked while unlocked.
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) bytes += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return bytes;
}

// Returns the working-set size in bytes, or 0 when the query fails.
uint64_t ProcessResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return counters.WorkingSetSize;
}

// Each source (version call, native system info, product info, system metrics, registry) fills its
// own fields. A source that fails leaves its fields at their OsFacts defaults, except BuildLab,
// which becomes "N/A".
OsFacts QueryOsFacts() {
  OsFacts facts;
  facts.isWindows = true;
  facts.manufacturer = "Microsoft";
  // RtlGetVersion tells the truth where GetVersionEx is shimmed to 6.2.
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  using RtlGetVersionProc = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionProc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  // The fallback passes the smaller structure size, so only the OSVERSIONINFOW fields are filled.
  // The extended fields stay zero from the initialiser.
  if (rtlGetVersion == nullptr || rtlGetVersion(&version) != 0) {
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
#pragma GCC diagnostic pop
  }
  facts.platformId = version.dwPlatformId;
  facts.major = version.dwMajorVersion;
  facts.minor = version.dwMinorVersion;
  // Outside the NT platform only the low word of dwBuildNumber holds the build.
  facts.build = version.dwPlatformId == VER_PLATFORM_WIN32_NT ? version.dwBuildNumber : (version.dwBuildNumber & 0xFFFF);
  facts.servicePack = Narrow(version.szCSDVersion);
  facts.productType = version.wProductType;
  facts.suiteMask = version.wSuiteMask;

  SYSTEM_INFO system{};
  GetNativeSystemInfo(&system);
  facts.isAmd64 = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  facts.is64BitArchitecture = facts.isAmd64 || system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;

  using GetProductInfoProc = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
  // Looked up at run time so the module still loads where the export is absent; hasProductInfo
  // then stays false.
  auto getProductInfo = reinterpret_cast<GetProductInfoProc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProductInfo")));
  DWORD type = 0;
  if (getProductInfo != nullptr && getProductInfo(version.dwMajorVersion, version.dwMinorVersion, 0, 0, &type)) {
    facts.hasProductInfo = true;
    facts.productInfoType = type;
  }
  facts.metricServerR2 = GetSystemMetrics(SM_SERVERR2) != 0;
  facts.metricStarter = GetSystemMetrics(SM_STARTER) != 0;
  facts.metricTablet = GetSystemMetrics(SM_TABLETPC) != 0;
  facts.metricMediaCenter = GetSystemMetrics(SM_MEDIACENTER) != 0;

  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"BuildLab", KEY_READ, facts.buildInfo)) {
    facts.buildInfo = "N/A";
  }
  uint32_t installDate = 0;
  // When the first read fails or yields 0, a 64-bit system gets a second read with other access
  // flags. If both fail, installDate stays 0.
  if (!ReadRegistryDword(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"InstallDate", KEY_READ, installDate) ||
      installDate == 0) {
    if (facts.is64BitArchitecture) {
      ReadRegistryDword(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"InstallDate", 0x20119, installDate);
    }
  }
  facts.installDate = installDate;
  return facts;
}

DiskSpace QuerySystemDiskSpace() {
  DiskSpace space;
  ULARGE_INTEGER available{}, total{}, free{};
  // Asks about the root of drive C. On failure ok stays false and the sizes keep their defaults.
  if (GetDiskFreeSpaceExW(L"c:\\", &available, &total, &free)) {
    space.ok = true;
    space.total = total.QuadPart;
    space.free = free.QuadPart;
  }
  return space;
}

uint64_t SystemUpTimeMs() { return GetTickCount64(); }

LanguageFacts QueryLanguages() {
  LanguageFacts facts;
  facts.systemId = GetSystemDefaultUILanguage();
  facts.userId = GetUserDefaultUILanguage();
  // Turns a language id into its English language name, or empty when the system has none. Passing
  // 127 keeps the last element as the terminator.
  auto name = [](uint32_t aId) {
    wchar_t buffer[128] = {};
    if (GetLocaleInfoW(MAKELCID(aId, SORT_DEFAULT), LOCALE_SENGLANGUAGE, buffer, 127) == 0) return std::string();
    return Narrow(buffer);
  };
  facts.systemName = name(facts.systemId);
  facts.userName = name(facts.userId);
  return facts;
}

std::string DefaultPrinterName() {
  // The system's own answer first; it reads the user's setting, no spooler
  // round trip.
  wchar_t name[256] = {};
  DWORD size = 256;
  // size is counted in characters. An empty name falls through to the registry just like a failed
  // call.
  if (GetDefaultPrinterW(name, &size) && name[0] != 0) return Narrow(name);
  // "name,driver,port" under the user's Windows key.
  std::string device;
  if (!ReadRegistryText(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", L"Device",
                        KEY_READ, device)) {
    return {};
  }
  // Cutting at the first comma leaves the printer name. With no comma, find gives npos and the
  // whole value is kept.
  return device.substr(0, device.find(','));
}

namespace {
// Called once for each display monitor. An entry is pushed even when GetMonitorInfoW fails, so the
// list always has one entry per monitor, with defaults where facts were missing. Returning TRUE
// keeps the enumeration going.
BOOL CALLBACK CollectMonitor(HMONITOR aMonitor, HDC, LPRECT, LPARAM aData) {
  auto& monitors = *reinterpret_cast<std::vector<MonitorFacts>*>(aData);
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  MonitorFacts facts;
  if (GetMonitorInfoW(aMonitor, &info)) {
    facts.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    if (HDC dc = CreateDCW(L"DISPLAY", info.szDevice, nullptr, nullptr)) {
      // LOGPIXELSX of a DC made for that display device is its horizontal pixels per inch.
      facts.pixelsPerInch = static_cast<uint32_t>(GetDeviceCaps(dc, LOGPIXELSX));
      DeleteDC(dc);
    }
  }
  monitors.push_back(facts);
  return TRUE;
}
}  // namespace

std::vector<MonitorFacts> QueryMonitors() {
  std::vector<MonitorFacts> monitors;
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

bool DebuggerAttached() { return IsDebuggerPresent() != FALSE; }

std::string CurrentModulePath() { return ModuleFileName(ThisModule()); }

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  // The loop starts at 1 to leave out the program path. The array is released with LocalFree, as
  // CommandLineToArgvW requires.
  for (int i = 1; i < count; ++i) args.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return args;
}

// Reads the link time from this module's PE image in memory: the DOS header, then e_lfanew to the
// NT headers, then TimeDateStamp, which is already in Unix seconds.
int64_t ModuleLinkTime() {
  const auto* base = reinterpret_cast<const unsigned char*>(ThisModule());
  if (base != nullptr) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic == IMAGE_DOS_SIGNATURE) {
      const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
      if (nt->Signature == IMAGE_NT_SIGNATURE && nt->FileHeader.TimeDateStamp != 0) {
        return nt->FileHeader.TimeDateStamp;
      }
    }
  }
  // A reproducible link leaves the stamp 0: the file's time then.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const std::u16string path = Utf8ToUtf16(CurrentModulePath());
  // Returns 0 when the module path or its attributes cannot be read.
  if (path.empty() || !GetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) return 0;
  return FileTimeToUnixSeconds(data.ftLastWriteTime);
}

// Takes the product name and file version text from this module's version resource and converts
// them to UTF-8.
ModuleVersion QueryModuleVersion() {
  const FileVersionInfo info = FileVersionRead(CurrentModulePath());
  return {Utf16ToUtf8(info.productName), Utf16ToUtf8(info.fileVersionText)};
}

std::string CommonAppDataFolder() {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) return {};
  std::string folder = Narrow(buffer);
  // A trailing backslash is ensured so callers can append file names directly.
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

// Creates each prefix of the path in turn, splitting on either slash. For example, "c:\a\b" skips
// "c:", then creates "c:\a" and then "c:\a\b". Folders that already exist are accepted, and the
// loop's "<=" makes sure the last piece is handled. The final attribute check requires the full
// path to be a folder, so an existing file of that name gives false.
bool CreateDirectories(const std::string& aPath) {
  if (aPath.empty()) return false;
  size_t start = 0;
  while (start <= aPath.size()) {
    size_t separator = aPath.find_first_of("\\/", start);
    if (separator == std::string::npos) separator = aPath.size();
    const std::string partial = aPath.substr(0, separator);
    // Skip the drive ("c:") and empty pieces.
    if (!partial.empty() && partial.back() != ':') {
      const std::u16string wide = Utf8ToUtf16(partial);
      if (!CreateDirectoryW(W(wide), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    start = separator + 1;
  }
  const DWORD attributes = GetFileAttributesW(W(Utf8ToUtf16(aPath)));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::string& aPath) {
  return GetFileAttributesW(W(Utf8ToUtf16(aPath))) != INVALID_FILE_ATTRIBUTES;
}

// CREATE_NEW never opens an existing file, and that case is reported as kExists rather than
// kFailed. Data is written in chunks of at most 1 MiB, and a failed close also makes the result
// kFailed.
CreateNewResult FileCreateNew(const std::string& aPath, const std::string& aBytes) {
  HANDLE file = CreateFileW(W(Utf8ToUtf16(aPath)), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateNewResult::kExists
                                                                       : CreateNewResult::kFailed;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < aBytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(aBytes.size() - done > (1u << 20) ? (1u << 20) : aBytes.size() - done);
    ok = WriteFile(file, aBytes.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  ok = CloseHandle(file) && ok;
  return ok ? CreateNewResult::kWritten : CreateNewResult::kFailed;
}

// Reads the file in 64 KiB blocks into BCrypt's MD5 and returns 32 lowercase hex digits. Any open,
// read or hash failure gives an empty string. Full sharing lets the file be hashed while others
// hold it open, and every handle is released on every path.
std::string FileMd5Hex(const std::string& aPath) {
  HANDLE file = CreateFileW(W(Utf8ToUtf16(aPath)), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::string text;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0) == 0 &&
      BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
    std::vector<unsigned char> buffer(65536);
    bool ok = true;
    for (;;) {
      DWORD read = 0;
      if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
        ok = false;
        break;
      }
      if (read == 0) break;
      if (BCryptHashData(hash, buffer.data(), read, 0) != 0) {
        ok = false;
        break;
      }
    }
    unsigned char digest[16];
    if (ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0) {
      static const char kHex[] = "0123456789abcdef";
      for (unsigned char byte : digest) {
        // The high nibble comes first, so byte 0xA7 gives "a7".
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
      }
    }
  }
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  CloseHandle(file);
  return text;
}

// Adding 1 to aSkip also leaves out this function's own frame. At most 64 frames are captured, one
// line each, joined by CRLF.
std::string CurrentCallStackText(int aSkip) {
  void* frames[64];
  const USHORT count = RtlCaptureStackBackTrace(static_cast<DWORD>(aSkip + 1), 64, frames, nullptr);
  std::string text;
  for (USHORT i = 0; i < count; ++i) {
    const auto address = reinterpret_cast<uintptr_t>(frames[i]);
    if (address == 0) break;  // past the outermost frame
    if (!text.empty()) text += "\r\n";
    text += win32::FrameLine(address);
  }
  return text;
}

}  // namespace platform
