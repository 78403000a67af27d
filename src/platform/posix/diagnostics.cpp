// Diagnostics facts on Linux: /proc, /etc/os-release, uname, statvfs; call
// stacks through GCC's libbacktrace; MD5 through libmd.
#include <backtrace.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <md5.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/diagnostics.h"

namespace platform {

namespace {

// One line of a "Key: value kB" or "KEY=value" file, or empty.
std::string ReadKeyFromFile(const char* aPath, const std::string& aKey, char aSeparator) {
  // A missing or unreadable file leaves the stream failed, so the loop never runs and the result
  // is empty; otherwise the first matching line wins.
  std::ifstream in(aPath);
  std::string line;
  while (std::getline(in, line)) {
    // The size check makes line[aKey.size()] valid, and requiring the separator right after the
    // key keeps "VERSION" from matching a "VERSION_ID=" line.
    if (line.size() > aKey.size() && line.compare(0, aKey.size(), aKey) == 0 && line[aKey.size()] == aSeparator) {
      std::string value = line.substr(aKey.size() + 1);
      const size_t first = value.find_first_not_of(" \t");
      // A key followed only by blanks counts as absent.
      if (first == std::string::npos) return {};
      value.erase(0, first);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
      // Spaces, tabs and a stray '\r' are trimmed from the end, so "MemTotal:   16384 kB" yields
      // "16384 kB".
      return value;
    }
  }
  return {};
}

uint64_t MemInfoBytes(const char* aKey) {
  const std::string value = ReadKeyFromFile("/proc/meminfo", aKey, ':');
  // strtoull stops at the first non-digit, so "16384 kB" gives 16384 * 1024 = 16777216 bytes; a
  // missing key gives "" and so 0.
  return std::strtoull(value.c_str(), nullptr, 10) * 1024;  // "12345 kB"
}

std::string Unquote(std::string aValue) {
  // Only a matching pair is stripped: "\"Linux\"" becomes Linux, while a lone leading quote or
  // mixed quotes are kept as they are.
  if (aValue.size() >= 2 && (aValue.front() == '"' || aValue.front() == '\'') && aValue.back() == aValue.front()) {
    aValue = aValue.substr(1, aValue.size() - 2);
  }
  return aValue;
}

// The address of something in this module, for dladdr.
void ModuleAnchor() {}

}  // namespace

bool QueryMemoryStatus(MemoryStatus& aStatus) {
  aStatus = {};
  aStatus.physicalTotal = MemInfoBytes("MemTotal");
  aStatus.physicalAvailable = MemInfoBytes("MemAvailable");
  aStatus.pagingTotal = MemInfoBytes("SwapTotal");
  aStatus.pagingAvailable = MemInfoBytes("SwapFree");
  // The user part of the address space (47 bits on x86-64) less what the
  // process has mapped.
  aStatus.virtualTotal = sizeof(void*) == 8 ? (uint64_t{1} << 47) : (uint64_t{3} << 30);
  // VmSize is in kB like /proc/meminfo; when the line is missing, used is 0 and the whole total
  // counts as available.
  const uint64_t used = std::strtoull(ReadKeyFromFile("/proc/self/status", "VmSize", ':').c_str(), nullptr, 10) * 1024;
  // Clamped to zero because the unsigned subtraction would wrap if more were mapped than the
  // nominal total.
  aStatus.virtualAvailable = used < aStatus.virtualTotal ? aStatus.virtualTotal - used : 0;
  // Success rests on MemTotal alone, since zero swap is normal.
  return aStatus.physicalTotal != 0;
}

uint64_t HeapAllocatedBytes() {
  const struct mallinfo2 info = mallinfo2();
  // glibc's mallinfo2 reports size_t fields: uordblks is the bytes in use in arena chunks, and
  // hblkhd is the bytes in blocks taken directly with mmap.
  return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
}

uint64_t ProcessResidentBytes() {
  return std::strtoull(ReadKeyFromFile("/proc/self/status", "VmRSS", ':').c_str(), nullptr, 10) * 1024;
}

OsFacts QueryOsFacts() {
  OsFacts facts;
  facts.manufacturer = Unquote(ReadKeyFromFile("/etc/os-release", "NAME", '='));
  if (facts.manufacturer.empty()) facts.manufacturer = "Linux";
  facts.majorName = Unquote(ReadKeyFromFile("/etc/os-release", "VERSION", '='));
  // VERSION is preferred; the shorter VERSION_ID is used only when VERSION is missing or blank.
  if (facts.majorName.empty()) facts.majorName = Unquote(ReadKeyFromFile("/etc/os-release", "VERSION_ID", '='));
  if (facts.majorName.empty()) facts.majorName = "Unknown";
  facts.minorName = Unquote(ReadKeyFromFile("/etc/os-release", "VARIANT", '='));
  utsname names{};
  if (uname(&names) == 0) {
    facts.buildInfo = std::string(names.release) + " " + names.version;
    // The kernel's release "6.1.0-18-amd64": major.minor.patch; the patch
    // level serves as the build number.
    unsigned major = 0, minor = 0, patch = 0;
    // At least major and minor must parse; "6.1.0-18-amd64" gives 6, 1 and 0, because %u stops at
    // the '-'. With one number or none, all three fields keep their defaults.
    if (std::sscanf(names.release, "%u.%u.%u", &major, &minor, &patch) >= 2) {
      facts.major = major;
      facts.minor = minor;
      facts.build = patch;
    }
    const std::string machine = names.machine;
    facts.isAmd64 = machine == "x86_64";
    // Any machine name not in this list counts as 32-bit.
    facts.is64BitArchitecture = machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" ||
                                machine == "s390x" || machine == "riscv64";
  } else {
    facts.buildInfo = "N/A";
  }
  // The root file system's birth is the installation.
  struct statx root {};
  // statx can succeed without a birth time on file systems that do not record one, so the mask is
  // checked; otherwise installDate keeps its default.
  if (statx(AT_FDCWD, "/", 0, STATX_BTIME, &root) == 0 && (root.stx_mask & STATX_BTIME) != 0) {
    facts.installDate = root.stx_btime.tv_sec;
  }
  return facts;
}

DiskSpace QuerySystemDiskSpace() {
  DiskSpace space;
  struct statvfs fs {};
  if (statvfs("/", &fs) == 0) {
    space.ok = true;
    // Both counts are in f_frsize units. f_bavail leaves out blocks reserved for root, so 1000
    // blocks of 4096 bytes give 4096000 bytes.
    space.total = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
    space.free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  }
  return space;
}

uint64_t SystemUpTimeMs() {
  timespec ts{};
  // CLOCK_BOOTTIME keeps counting while the system is suspended.
  clock_gettime(CLOCK_BOOTTIME, &ts);
  // For example, 12 s and 345678901 ns give 12345 ms.
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

LanguageFacts QueryLanguages() {
  LanguageFacts facts;
  // The POSIX precedence for message language: LC_ALL overrides LC_MESSAGES, which overrides LANG;
  // a variable set to an empty value is skipped like an unset one.
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      facts.systemName = facts.userName = value;
      break;
    }
  }
  if (facts.systemName.empty()) facts.systemName = facts.userName = "C";
  return facts;
}

std::string DefaultPrinterName() {
  const char* printer = std::getenv("PRINTER");
  return printer != nullptr ? printer : "";
}

std::vector<MonitorFacts> QueryMonitors() { return {}; }

bool DebuggerAttached() {
  // TracerPid is 0 when no process traces this one; a missing line also parses as 0.
  return std::strtol(ReadKeyFromFile("/proc/self/status", "TracerPid", ':').c_str(), nullptr, 10) != 0;
}

std::string CurrentModulePath() {
  Dl_info info{};
  // dladdr on a function of this file names the shared object or executable that holds this code,
  // not necessarily the main program.
  if (dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) != 0 && info.dli_fname != nullptr) {
    char resolved[PATH_MAX];
    // realpath resolves relative parts and symlinks; when it fails, the name dladdr gave is
    // returned unchanged.
    if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
    return info.dli_fname;
  }
  return {};
}

std::vector<std::string> CommandLineArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  // The first entry is the program itself, so only the arguments remain; an empty argument is kept
  // as "".
  if (!args.empty()) args.erase(args.begin());
  return args;
}

int64_t ModuleLinkTime() {
  struct stat st {};
  const std::string path = CurrentModulePath();
  // The module file's modification time stands in for the link time; 0 when the path is unknown or
  // stat fails.
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

ModuleVersion QueryModuleVersion() { return {}; }

std::string CommonAppDataFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  // Following the XDG base directory rules, a relative XDG_STATE_HOME is ignored, and so is a
  // relative HOME.
  if (state != nullptr && state[0] == '/') {
    folder = state;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    folder = std::string(home) + "/.local/state";
  }
  // The folder is never empty here, so back() is valid; the trailing '/' lets callers append a
  // file name directly.
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool CreateDirectories(const std::string& aPath) {
  if (aPath.empty()) return false;
  std::string partial;
  size_t start = 0;
  // Each round creates the prefix before the next '/', and the last round creates the whole path.
  // For "/a/b" the prefixes are "", "/a" and "/a/b", and the empty one is skipped. Using <= runs
  // the final component even when there is no trailing slash.
  while (start <= aPath.size()) {
    size_t slash = aPath.find('/', start);
    if (slash == std::string::npos) slash = aPath.size();
    partial = aPath.substr(0, slash);
    // EEXIST is accepted even when a plain file holds the name; the stat at the end catches that
    // case. The 0700 mode is further reduced by the umask.
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  struct stat st {};
  return stat(aPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& aPath) {
  struct stat st {};
  return lstat(aPath.c_str(), &st) == 0;
}

CreateNewResult FileCreateNew(const std::string& aPath, const std::string& aBytes) {
  // O_EXCL makes the existence check and the creation one atomic step, so an existing file is
  // reported as kExists and never overwritten.
  const int fd = open(aPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST ? CreateNewResult::kExists : CreateNewResult::kFailed;
  size_t done = 0;
  while (done < aBytes.size()) {
    const ssize_t n = write(fd, aBytes.data() + done, aBytes.size() - done);
    // An interrupted write is retried, and a short write goes around the loop with the rest.
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is treated as failure so the loop cannot spin forever.
    if (n <= 0) {
      close(fd);
      return CreateNewResult::kFailed;
    }
    done += static_cast<size_t>(n);
  }
  // Delayed write errors can surface only at close, so a failed close also counts as failure.
  return close(fd) == 0 ? CreateNewResult::kWritten : CreateNewResult::kFailed;
}

std::string FileMd5Hex(const std::string& aPath) {
  const int fd = open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  MD5_CTX context;
  MD5Init(&context);
  unsigned char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return {};
    }
    // read returns 0 at end of file; an empty file still yields the digest of no bytes.
    if (n == 0) break;
    MD5Update(&context, buffer, static_cast<size_t>(n));
  }
  close(fd);
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5Final(digest, &context);
  // Lower-case hex, high nibble first: 0xa5 becomes "a5", so the 16-byte digest gives 32
  // characters.
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

// ---------------------------------------------------------------------------
namespace {

// libbacktrace keeps what it read of the debug information in its state;
// one state serves every thread for the life of the process.
backtrace_state* BacktraceState() {
  // The second argument asks for a thread-safe state. The static is initialised once even with
  // concurrent callers, and a failed creation stays null for every later call.
  static backtrace_state* const sState = backtrace_create_state(nullptr, 1, nullptr, nullptr);
  return sState;
}

struct TStackCollector {
  // skip is the number of frames still to drop; frames counts the frames written so far.
  int skip = 0;
  int frames = 0;
  std::string text;
};

int OnFrame(void* aData, uintptr_t aPc, const char* aFile, int aLine, const char* aFunction) {
  auto& collector = *static_cast<TStackCollector*>(aData);
  // Skipped frames do not count toward the 64-frame limit.
  if (collector.skip > 0) {
    --collector.skip;
    return 0;
  }
  if (aPc == static_cast<uintptr_t>(-1)) return 1;  // the end of the stack
  // A nonzero return stops backtrace_full, so at most 64 lines are produced.
  if (++collector.frames > 64) return 1;
  char line[96];
  Dl_info info{};
  const void* address = reinterpret_cast<const void*>(aPc);
  if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
    const char* module = std::strrchr(info.dli_fname, '/');
    // This produces lines such as "[00007f0012345678] libx.so+0x1a2b": the module's base name and
    // the offset from its load address. snprintf truncates anything past 96 bytes.
    std::snprintf(line, sizeof line, "[%016llx] %s+0x%llx", static_cast<unsigned long long>(aPc),
                  module != nullptr ? module + 1 : info.dli_fname,
                  static_cast<unsigned long long>(aPc - reinterpret_cast<uintptr_t>(info.dli_fbase)));
  } else {
    std::snprintf(line, sizeof line, "[%016llx]", static_cast<unsigned long long>(aPc));
  }
  collector.text += line;
  if (aFunction != nullptr) {
    int status = -1;
    // __cxa_demangle returns malloc'd memory or null, and free(null) does nothing; names that are
    // not mangled, such as C functions, fail to demangle and are printed raw.
    char* demangled = abi::__cxa_demangle(aFunction, nullptr, nullptr, &status);
    collector.text += " ";
    collector.text += status == 0 && demangled != nullptr ? demangled : aFunction;
    std::free(demangled);
  }
  if (aFile != nullptr) {
    collector.text += " (";
    collector.text += aFile;
    collector.text += ":" + std::to_string(aLine) + ")";
  }
  collector.text += "\r\n";
  return 0;
}

// Errors are ignored; backtrace_full still reports whatever frames it can.
void OnError(void*, const char*, int) {}

}  // namespace

std::string CurrentCallStackText(int aSkip) {
  backtrace_state* state = BacktraceState();
  if (state == nullptr) return {};
  TStackCollector collector;
  collector.skip = aSkip;
  // A skip of 1 leaves out this function's own frame, and aSkip drops further frames through the
  // collector.
  backtrace_full(state, 1, OnFrame, OnError, &collector);
  if (collector.text.size() >= 2) collector.text.resize(collector.text.size() - 2);  // no line break after the last
  return collector.text;
}

}  // namespace platform
