// Crash signals on POSIX. The handler runs in signal context: it calls only
// async-signal-safe functions (clock_gettime, mkdir, open, write, close,
// sigaction, raise) plus glibc's backtrace(), which is safe once it has been
// called outside a handler (it loads the unwinder on its first call; install
// does that). Everything else the report needs was prepared at install.
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/crashhooks.h"
#include "platform/posix/altstack.h"

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// What the handler reads, built at install and never freed (a handler on
// another thread may still read an older one after a reinstall).
struct TPrepared {
  std::string folder;
  std::string prefix;
  std::string header;
  long utcOffsetSeconds = 0;
  uintptr_t moduleBase = 0, moduleEnd = 0;
  std::string moduleName;
};
std::atomic<const TPrepared*> gPrepared{nullptr};

struct sigaction gPrevious[kSignalCount];  // written at install, before our handler can run
std::atomic<bool> gInstalled{false};

int SignalIndex(int aSignal) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == aSignal) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Formatting without the C library: into a fixed buffer.
struct TText {
  char data[512];
  size_t size = 0;
  void Add(const char* aText) {
    while (*aText != '\0' && size < sizeof(data)) data[size++] = *aText++;
  }
  void AddDecimal(uint64_t aValue, int aMinDigits = 1) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + aValue % 10);
      aValue /= 10;
    } while (aValue != 0 && n < 24);
    while (n < aMinDigits && n < 24) digits[n++] = '0';
    while (n > 0 && size < sizeof(data)) data[size++] = digits[--n];
  }
  void AddHex(uint64_t aValue, int aDigits) {
    static const char kHex[] = "0123456789ABCDEF";
    for (int shift = (aDigits - 1) * 4; shift >= 0 && size < sizeof(data); shift -= 4) {
      data[size++] = kHex[(aValue >> shift) & 15];
    }
  }
};

void WriteAll(int aFd, const char* aData, size_t aSize) {
  while (aSize > 0) {
    const ssize_t n = write(aFd, aData, aSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    aData += n;
    aSize -= static_cast<size_t>(n);
  }
}

// One ASCII line as UTF-16LE with CR LF.
void WriteLine(int aFd, const TText& aLine) {
  char wide[sizeof(aLine.data) * 2 + 4];
  size_t n = 0;
  for (size_t i = 0; i < aLine.size; ++i) {
    wide[n++] = aLine.data[i];
    wide[n++] = 0;
  }
  wide[n++] = '\r';
  wide[n++] = 0;
  wide[n++] = '\n';
  wide[n++] = 0;
  WriteAll(aFd, wide, n);
}

void WriteLine(int aFd, const char* aText) {
  TText line;
  line.Add(aText);
  WriteLine(aFd, line);
}

struct TCivil {
  int64_t year;
  unsigned month, day, hour, minute, second, millisecond;
};

// Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar).
TCivil ToCivil(int64_t aLocalMs) {
  const int64_t seconds = aLocalMs >= 0 ? aLocalMs / 1000 : (aLocalMs - 999) / 1000;
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t secondOfDay = seconds - days * 86400;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  TCivil civil{};
  civil.day = static_cast<unsigned>(dayOfYear - (153 * mp + 2) / 5 + 1);
  civil.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  civil.year = yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0);
  civil.hour = static_cast<unsigned>(secondOfDay / 3600);
  civil.minute = static_cast<unsigned>(secondOfDay / 60 % 60);
  civil.second = static_cast<unsigned>(secondOfDay % 60);
  civil.millisecond = static_cast<unsigned>(aLocalMs - seconds * 1000);
  return civil;
}

const char* SignalName(int aSignal) {
  switch (aSignal) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic exception)";
    default: return "signal";
  }
}

void CreateFolders(const std::string& aFolder) {
  char path[1024];
  const size_t size = aFolder.size() < sizeof(path) - 1 ? aFolder.size() : sizeof(path) - 1;
  for (size_t i = 1; i <= size; ++i) {
    if (i == size || aFolder[i] == '/') {
      std::memcpy(path, aFolder.data(), i);
      path[i] = '\0';
      mkdir(path, 0700);
    }
  }
}

void WriteCrashReport(const TPrepared& aPrepared, int aSignal, const siginfo_t* aInfo) {
  if (aPrepared.folder.empty()) return;  // no reports from this process
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t localMs = static_cast<int64_t>(now.tv_sec + aPrepared.utcOffsetSeconds) * 1000 + now.tv_nsec / 1000000;
  CreateFolders(aPrepared.folder);
  int fd = -1;
  TCivil civil{};
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt, ++localMs) {
    civil = ToCivil(localMs);
    TText name;
    name.Add(aPrepared.folder.c_str());
    name.Add(aPrepared.prefix.c_str());
    name.AddDecimal(static_cast<uint64_t>(civil.year), 4);
    name.AddDecimal(civil.month, 2);
    name.AddDecimal(civil.day, 2);
    name.Add(" ");
    name.AddDecimal(civil.hour, 2);
    name.AddDecimal(civil.minute, 2);
    name.AddDecimal(civil.second, 2);
    name.Add(" ");
    name.AddDecimal(civil.millisecond, 3);
    name.Add(".dat");
    if (name.size >= sizeof(name.data)) return;
    name.data[name.size] = '\0';
    fd = open(name.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return;
  }
  if (fd < 0) return;
  WriteAll(fd, aPrepared.header.data(), aPrepared.header.size());
  const auto address = reinterpret_cast<uintptr_t>(aInfo != nullptr ? aInfo->si_addr : nullptr);
  WriteLine(fd, "- Error -");
  TText line;
  line.Add("Date         : ");
  line.AddDecimal(static_cast<uint64_t>(civil.year), 4);
  line.Add("-");
  line.AddDecimal(civil.month, 2);
  line.Add("-");
  line.AddDecimal(civil.day, 2);
  line.Add(" ");
  line.AddDecimal(civil.hour, 2);
  line.Add(":");
  line.AddDecimal(civil.minute, 2);
  line.Add(":");
  line.AddDecimal(civil.second, 2);
  WriteLine(fd, line);
  line = TText();
  line.Add("Address      : ");
  line.AddHex(address, 16);
  WriteLine(fd, line);
  WriteLine(fd, "Source       : 3");
  WriteLine(fd, "");
  WriteLine(fd, "- Message -");
  line = TText();
  line.Add("Signal ");
  line.AddDecimal(static_cast<uint64_t>(aSignal));
  line.Add(" ");
  line.Add(SignalName(aSignal));
  line.Add(" at address ");
  line.AddHex(address, 16);
  line.Add(", code ");
  line.AddDecimal(static_cast<uint64_t>(aInfo != nullptr && aInfo->si_code >= 0 ? aInfo->si_code : 0));
  WriteLine(fd, line);
  WriteLine(fd, "");
  WriteLine(fd, "Additional Call Stack Information:");
  WriteLine(fd, "Call stack of the crashed thread (written in the signal handler):");
  void* frames[64];
  const int count = backtrace(frames, 64);
  for (int i = 0; i < count; ++i) {
    const auto pc = reinterpret_cast<uintptr_t>(frames[i]);
    line = TText();
    line.Add("[");
    line.AddHex(pc, 16);
    line.Add("]");
    if (pc >= aPrepared.moduleBase && pc < aPrepared.moduleEnd) {
      line.Add(" ");
      line.Add(aPrepared.moduleName.c_str());
      line.Add("+0x");
      line.AddHex(pc - aPrepared.moduleBase, 8);
    }
    WriteLine(fd, line);
  }
  close(fd);
}

// Passes the signal on as if we had not been there.
void Chain(int aSignal, siginfo_t* aInfo, void* aContext) {
  const int index = SignalIndex(aSignal);
  if (index < 0) return;
  const struct sigaction& previous = gPrevious[index];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(aSignal, aInfo, aContext);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    previous.sa_handler(aSignal);
    return;
  }
  // The default action: put it back and let the fault happen again on
  // return (or raise it again when it was sent, not caused).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(aSignal, &fallback, nullptr);
  if (aInfo == nullptr || aInfo->si_code <= 0) raise(aSignal);
}

void OnCrashSignal(int aSignal, siginfo_t* aInfo, void* aContext) {
  const int savedErrno = errno;
  // A host handler installed after ours that passes the signal back to ours
  // would go round for ever: a few rounds, then the default action.
  static std::atomic<int> sDepth{0};
  if (sDepth.fetch_add(1) > 4) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(aSignal, &fallback, nullptr);
    if (aInfo == nullptr || aInfo->si_code <= 0) raise(aSignal);
    return;
  }
  static std::atomic<bool> sReported{false};
  const TPrepared* prepared = gPrepared.load(std::memory_order_acquire);
  if (prepared != nullptr && !sReported.exchange(true)) WriteCrashReport(*prepared, aSignal, aInfo);
  errno = savedErrno;
  Chain(aSignal, aInfo, aContext);
  sDepth.fetch_sub(1);
}

int FindModule(dl_phdr_info* aInfo, size_t, void* aData) {
  auto& prepared = *static_cast<TPrepared*>(aData);
  const uintptr_t anchor = reinterpret_cast<uintptr_t>(&FindModule);
  for (int i = 0; i < aInfo->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = aInfo->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t start = aInfo->dlpi_addr + segment.p_vaddr;
    if (anchor >= start && anchor < start + segment.p_memsz) {
      prepared.moduleBase = aInfo->dlpi_addr;
      uintptr_t end = 0;
      for (int j = 0; j < aInfo->dlpi_phnum; ++j) {
        const ElfW(Phdr)& s = aInfo->dlpi_phdr[j];
        if (s.p_type == PT_LOAD && aInfo->dlpi_addr + s.p_vaddr + s.p_memsz > end) end = aInfo->dlpi_addr + s.p_vaddr + s.p_memsz;
      }
      prepared.moduleEnd = end;
      return 1;
    }
  }
  return 0;
}

}  // namespace

bool CrashHooksInstall(CrashReportProc, CrashReportTemplateProc aMakeTemplate) {
  const CrashReportTemplate aTemplate = aMakeTemplate != nullptr ? aMakeTemplate() : CrashReportTemplate();
  auto* prepared = new TPrepared();
  prepared->folder = aTemplate.folder;
  prepared->prefix = aTemplate.fileNamePrefix;
  prepared->header = aTemplate.header;
  const time_t nowSeconds = time(nullptr);
  tm local{};
  if (localtime_r(&nowSeconds, &local) != nullptr) prepared->utcOffsetSeconds = local.tm_gmtoff;
  dl_iterate_phdr(FindModule, prepared);
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FindModule), &info) != 0 && info.dli_fname != nullptr) {
    const char* slash = std::strrchr(info.dli_fname, '/');
    prepared->moduleName = slash != nullptr ? slash + 1 : info.dli_fname;
  }
  // The first backtrace() loads the unwinder; never let that happen in a handler.
  void* warmUp[4];
  backtrace(warmUp, 4);
  gPrepared.store(prepared, std::memory_order_release);  // an older one stays valid (never freed)

  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnCrashSignal) continue;  // ours already
    struct sigaction ours {};
    ours.sa_sigaction = OnCrashSignal;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    gPrevious[i] = current;
    sigaction(kSignals[i], &ours, nullptr);
  }
  // The library's threads get their own alternate stacks (threads.cpp);
  // the installing thread (the one that loads the library, usually the
  // host's main thread) gets one too when it has none. Other host threads
  // report an overflow only when the host gave them an alternate stack.
  posix::GiveThreadAltSignalStackForever();
  gInstalled.store(true);
  return true;
}

void CrashHooksRemove() {
  if (!gInstalled.exchange(false)) return;
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
    // Someone installed a handler after ours: theirs stays.
    if ((current.sa_flags & SA_SIGINFO) == 0 || current.sa_sigaction != OnCrashSignal) continue;
    sigaction(kSignals[i], &gPrevious[i], nullptr);
  }
}

bool CrashHooksInstalled() { return gInstalled.load(); }

namespace {
int gHostExitCode = 0;
void HostHandlerForTests(int) { _exit(gHostExitCode); }
}  // namespace

void InstallHostCrashHandlerForTests(int aExitCode) {
  gHostExitCode = aExitCode;
  struct sigaction host {};
  host.sa_handler = HostHandlerForTests;
  sigemptyset(&host.sa_mask);
  sigaction(SIGSEGV, &host, nullptr);
}

}  // namespace platform
