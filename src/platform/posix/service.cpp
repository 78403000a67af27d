// Services on POSIX: a service NAME is the description file
// <runtime>/services/NAME ("state=<1..7>\npid=<n>\n") that the service
// program writes and removes itself. The file is trusted no more than any
// other input: it is read with a size limit and parsed strictly.
//
// Liveness: a process that writes a description also holds an exclusive
// flock on <runtime>/services/.NAME.live for as long as it lives (the kernel
// drops it when the process ends, however it ends). A description whose
// live file exists but is locked by nobody was left by a process that is
// gone (killed, crashed): it reads as stopped, with no process. A
// description without a live file (written by hand) is taken as it is.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/posix/objects.h"
#include "platform/platform.h"
#include "platform/service.h"

extern char** environ;

namespace platform {

// What a ServiceHandle points to on POSIX. Both kinds only remember where to
// look: every query reads the file afresh, because the service replaces it
// (rename) on every change.
struct ServiceObject {
  bool manager = false;
  std::string directory;  // <runtime>/services as it was when the manager was opened
  std::string path;       // services only: the description file
  std::string livePath;   // services only: the writer's live file
};

namespace {

// A description is two short lines; anything longer is not one.
constexpr size_t kMaxDescriptionSize = 256;
// The longest name (UTF-8 bytes) whose temporary file ".NAME.XXXXXX" still
// fits a file name (NAME_MAX 255).
constexpr size_t kMaxServiceNameBytes = 255 - 8;

uint32_t Fail(uint32_t aError) {
  SetLastError(aError);
  return aError;
}

bool Failed(uint32_t aError) {
  SetLastError(aError);
  return false;
}

uint32_t OpenErrorOf(int aErrno) {
  if (aErrno == ENOENT || aErrno == ENOTDIR || aErrno == ELOOP) return kErrorServiceDoesNotExist;
  if (aErrno == EACCES || aErrno == EPERM) return kErrorAccessDenied;
  return static_cast<uint32_t>(aErrno);
}

// The file name for service aName, or empty when no service can have that
// name: empty or too long, a path separator or NUL in it, or a leading dot
// (reserved for our temporary files, and "." / "..").
std::string DescriptionFileName(const std::u16string& aName) {
  if (aName.empty() || aName.size() > kMaxServiceNameBytes || aName[0] == u'.') return {};
  for (char16_t c : aName) {
    if (c == u'/' || c == u'\\' || c == u'\0') return {};
  }
  std::string name = Utf16ToUtf8(aName);
  return name.size() <= kMaxServiceNameBytes ? name : std::string();
}

// Parses one decimal number of at most 10 digits that fits 32 bits.
bool ParseNumber(std::string_view aText, uint32_t& aValue) {
  if (aText.empty() || aText.size() > 10) return false;
  uint64_t value = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  aValue = static_cast<uint32_t>(value);
  return true;
}

// Parses a whole description; false for anything that is not exactly
// "state=<1..7>" and optionally "pid=<n>", one per line, in any order.
bool ParseDescription(std::string_view aText, ServiceStatus& aStatus) {
  bool haveState = false;
  bool havePid = false;
  ServiceStatus status;
  while (!aText.empty()) {
    const size_t end = aText.find('\n');
    std::string_view line = aText.substr(0, end);
    aText = end == std::string_view::npos ? std::string_view() : aText.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.substr(0, 6) == "state=" && !haveState) {
      if (!ParseNumber(line.substr(6), status.state)) return false;
      haveState = true;
    } else if (line.substr(0, 4) == "pid=" && !havePid) {
      if (!ParseNumber(line.substr(4), status.processId)) return false;
      havePid = true;
    } else {
      return false;
    }
  }
  if (!haveState || status.state < kServiceStopped || status.state > kServicePaused) return false;
  aStatus = status;
  return true;
}

// Reads the description file into aText (at most kMaxDescriptionSize + 1
// bytes, so an oversized file is recognised). Returns 0 or the error.
uint32_t ReadDescription(const std::string& aPath, std::string& aText) {
  // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
  const int fd = open(aPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return OpenErrorOf(errno);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return kErrorServiceDoesNotExist;  // not a description at all
  }
  char buffer[kMaxDescriptionSize + 1];
  size_t length = 0;
  while (length < sizeof buffer) {
    const ssize_t n = read(fd, buffer + length, sizeof buffer - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      return static_cast<uint32_t>(error);
    }
    if (n == 0) break;
    length += static_cast<size_t>(n);
  }
  close(fd);
  aText.assign(buffer, length);
  return kErrorSuccess;
}

// The live file beside description aPath (".NAME.live": the leading dot
// keeps it out of the service names).
std::string LiveFilePath(const std::string& aDirectory, const std::string& aFileName) {
  return aDirectory + "/." + aFileName + ".live";
}

// Whether the process that wrote a description is gone: its live file exists
// and nobody holds its lock. A missing or unreadable live file says nothing.
bool WriterIsGone(const std::string& aLivePath) {
  const int fd = open(aLivePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool gone = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    int rc;
    while ((rc = flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    gone = rc == 0;  // got it: no live process holds the exclusive lock
  }
  close(fd);  // drops our probe's lock, if taken
  return gone;
}

// The live files this process holds, by description file name (each an open
// descriptor with an exclusive flock, kept until the description is removed
// or the process ends). Any thread that writes or removes a description.
struct TLiveFiles {
  std::mutex fLock;
  std::map<std::string, int> fHeld;  // guarded by fLock
};
TLiveFiles& LiveFiles() {
  static TLiveFiles* sLive = new TLiveFiles();  // never destroyed: used until exit
  return *sLive;
}

// Holds the live file of aFileName for this process (once). A live file some
// other live process holds stays its own; the description is written anyway.
void HoldLiveFile(const std::string& aDirectory, const std::string& aFileName) {
  TLiveFiles& live = LiveFiles();
  std::lock_guard<std::mutex> guard(live.fLock);
  if (live.fHeld.count(aFileName) != 0) return;
  const std::string path = LiveFilePath(aDirectory, aFileName);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return;
  int rc;
  while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    close(fd);
    return;
  }
  live.fHeld[aFileName] = fd;
}

// Lets go of (and removes) this process's live file of aFileName, if held.
void DropLiveFile(const std::string& aDirectory, const std::string& aFileName) {
  TLiveFiles& live = LiveFiles();
  std::lock_guard<std::mutex> guard(live.fLock);
  const auto held = live.fHeld.find(aFileName);
  if (held == live.fHeld.end()) return;
  unlink(LiveFilePath(aDirectory, aFileName).c_str());
  close(held->second);
  live.fHeld.erase(held);
}

// Writes all of aText to aFd; false on any error.
bool WriteAll(int aFd, const std::string& aText) {
  size_t done = 0;
  while (done < aText.size()) {
    const ssize_t n = write(aFd, aText.data() + done, aText.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Command-line parameters split at spaces; runs of spaces give no empty ones.
std::vector<std::string> SplitParameters(const std::string& aParameters) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < aParameters.size()) {
    const size_t end = std::min(aParameters.find(' ', pos), aParameters.size());
    if (end > pos) parts.push_back(aParameters.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

}  // namespace

// ---------------------------------------------------------------------------
// Client side.

ServiceOpenResult ServiceManagerOpen() {
  ServiceOpenResult result;
  // Service files say which process serves the pipe: a directory someone
  // else could write into is refused.
  const Result<std::string> services = posix::RuntimeSubdirectory("services");
  if (!services.Ok()) {
    result.error = Fail(services.error);
    return result;
  }
  const std::string& directory = services.value;
  auto* manager = new ServiceObject();
  manager->manager = true;
  manager->directory = directory;
  result.handle = manager;
  return result;
}

ServiceOpenResult ServiceOpen(ServiceHandle aManager, const std::u16string& aName, uint32_t aAccess) {
  ServiceOpenResult result;
  if (aManager == nullptr || !aManager->manager) {
    result.error = Fail(kErrorInvalidHandle);
    return result;
  }
  const std::string fileName = DescriptionFileName(aName);
  if (fileName.empty()) {
    result.error = Fail(static_cast<uint32_t>(EINVAL));
    return result;
  }
  const std::string path = aManager->directory + "/" + fileName;
  std::string text;
  // Readable is what querying needs; every other access right needs the
  // right to change the description too.
  if (const uint32_t error = ReadDescription(path, text); error != kErrorSuccess) {
    result.error = Fail(error);
    return result;
  }
  if ((aAccess & ~kServiceQueryStatusAccess) != 0) {
    // The service grants control by leaving its description writable; a
    // read-only description denies it to everyone, whatever else they may do.
    struct stat info {};
    if (access(path.c_str(), W_OK) != 0) {
      result.error = Fail(OpenErrorOf(errno));
      return result;
    }
    if (stat(path.c_str(), &info) != 0 || (info.st_mode & S_IWUSR) == 0) {
      result.error = Fail(kErrorAccessDenied);
      return result;
    }
  }
  auto* service = new ServiceObject();
  service->path = path;
  service->livePath = LiveFilePath(aManager->directory, fileName);
  result.handle = service;
  return result;
}

void ServiceHandleClose(ServiceHandle aHandle) { delete aHandle; }

bool ServiceQueryStatus(ServiceHandle aService, ServiceStatus& aStatus) {
  if (aService == nullptr || aService->manager) return Failed(kErrorInvalidHandle);
  std::string text;
  if (const uint32_t error = ReadDescription(aService->path, text); error != kErrorSuccess) {
    return Failed(error);
  }
  if (text.size() > kMaxDescriptionSize || !ParseDescription(text, aStatus)) {
    return Failed(static_cast<uint32_t>(EBADMSG));
  }
  if (aStatus.state != kServiceStopped && WriterIsGone(aService->livePath)) {
    aStatus.state = kServiceStopped;  // its process ended without saying so
    aStatus.processId = 0;
  }
  return true;
}

bool ServiceStart(ServiceHandle aService) {
  if (aService == nullptr || aService->manager) return Failed(kErrorInvalidHandle);
  return Failed(static_cast<uint32_t>(ENOTSUP));
}

bool ServiceControl(ServiceHandle aService, uint32_t /*aControl*/) {
  if (aService == nullptr || aService->manager) return Failed(kErrorInvalidHandle);
  return Failed(static_cast<uint32_t>(ENOTSUP));
}

// ---------------------------------------------------------------------------
// User interface bits.

void MessageBoxShow(const std::u16string& aCaption, const std::u16string& aText) {
  std::string line = aCaption.empty() ? std::string() : Utf16ToUtf8(aCaption) + ": ";
  line += Utf16ToUtf8(aText);
  line += '\n';
  // One write, so that lines of two threads do not interleave.
  WriteAll(STDERR_FILENO, line);
}

bool ShellOpen(const std::u16string& aFile, const std::u16string& aParameters) {
  const std::string file = Utf16ToUtf8(aFile);
  if (file.empty()) return Failed(kErrorFileNotFound);
  std::vector<std::string> args{file};
  for (std::string& part : SplitParameters(Utf16ToUtf8(aParameters))) args.push_back(std::move(part));
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int error = posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) return Failed(error == ENOENT ? kErrorFileNotFound : static_cast<uint32_t>(error));
  // The caller does not wait; a thread of ours reaps the child when it ends,
  // so that it does not stay behind as a zombie.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}


// ---------------------------------------------------------------------------
// Server side.

bool ServiceStateFileWrite(const std::u16string& aName, uint32_t aState, uint32_t aProcessId) {
  const std::string fileName = DescriptionFileName(aName);
  if (fileName.empty() || aState < kServiceStopped || aState > kServicePaused) {
    return Failed(static_cast<uint32_t>(EINVAL));
  }
  const Result<std::string> services = posix::RuntimeSubdirectory("services");
  if (!services.Ok()) return Failed(services.error);
  const std::string& directory = services.value;
  HoldLiveFile(directory, fileName);
  // The leading dot keeps the temporary file out of the service names.
  std::string temporary = directory + "/." + fileName + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return Failed(static_cast<uint32_t>(errno));
  const std::string text = "state=" + std::to_string(aState) + "\npid=" + std::to_string(aProcessId) + "\n";
  const bool written = WriteAll(fd, text) && fchmod(fd, 0600) == 0;
  const int writeError = errno;
  if (close(fd) != 0 || !written) {
    unlink(temporary.c_str());
    return Failed(static_cast<uint32_t>(written ? errno : writeError));
  }
  if (rename(temporary.c_str(), (directory + "/" + fileName).c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return Failed(static_cast<uint32_t>(error));
  }
  return true;
}

std::string ServiceStateFilePath(const std::u16string& aName) {
  const std::string fileName = DescriptionFileName(aName);
  if (fileName.empty()) return {};
  const Result<std::string> services = posix::RuntimeSubdirectory("services");
  return services.Ok() ? services.value + "/" + fileName : std::string();
}

bool ServiceStateFileRemove(const std::u16string& aName) {
  const std::string fileName = DescriptionFileName(aName);
  if (fileName.empty()) return Failed(static_cast<uint32_t>(EINVAL));
  const Result<std::string> services = posix::RuntimeSubdirectory("services");
  if (!services.Ok()) return Failed(services.error);
  const std::string path = services.value + "/" + fileName;
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return Failed(static_cast<uint32_t>(errno));
  DropLiveFile(services.value, fileName);
  return true;
}

bool ServiceDispatcherRun(const std::u16string& /*aName*/, const ServiceProgram& /*aProgram*/) {
  return Failed(kErrorFailedServiceControllerConnect);
}

// No manager to tell: the service's description is its program's to remove.
void ServiceTerminateProcess(uint32_t aExitCode) { ProcessTerminate(aExitCode); }

bool ServiceCreate(const std::u16string& /*aName*/, const std::u16string& /*aCommandLine*/) {
  return Failed(static_cast<uint32_t>(ENOTSUP));
}

bool ServiceDelete(const std::u16string& /*aName*/) { return Failed(static_cast<uint32_t>(ENOTSUP)); }

bool ServiceSetCommandLine(const std::u16string& /*aName*/, const std::u16string& /*aCommandLine*/) {
  return Failed(static_cast<uint32_t>(ENOTSUP));
}

}  // namespace platform
