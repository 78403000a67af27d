// Folder listings and file reads on POSIX: getdents64 on the open folder and
// statx relative to it, so a listing costs one stat per entry and no path building.
#include "platform/filesystem.h"

#include <dirent.h>
#include <errno.h>
#include <stddef.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/pipe.h"
#include "platform/textconvert.h"

namespace platform {

namespace {

uint32_t ErrorFromErrno(int aErrno) {
  switch (aErrno) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOMEM: return kErrorNotEnoughMemory;
    default: return kErrorGenFailure;
  }
}

// The path as the system names it: every "\" a "/".
std::string NativePath(const std::u16string& aPath) {
  std::string path = Utf16ToUtf8(aPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// getdents64 buffer: on the lister's stack, so it stays small.
constexpr size_t kListingBuffer = 16384;

uint64_t ToFileTime(const struct timespec& aTime) {
  if (aTime.tv_sec < 0) return 0;
  return kUnixEpochAsFileTime + static_cast<uint64_t>(aTime.tv_sec) * 10000000ull +
         static_cast<uint64_t>(aTime.tv_nsec) / 100u;
}

uint64_t ToSeconds(const struct timespec& aTime) { return aTime.tv_sec < 0 ? 0 : static_cast<uint64_t>(aTime.tv_sec); }

// Creation time: the birth time when the file system keeps one, else the
// status-change time (the oldest time POSIX always has).
struct Times {
  struct timespec created;
  struct timespec modified;
  uint64_t size;
  bool directory;
  FolderIdentity identity;
};

bool StatAt(int aDirFd, const char* aName, Times& aTimes) {
  struct statx info;
  if (statx(aDirFd, aName, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return false;
  const bool hasBirth = (info.stx_mask & STATX_BTIME) != 0;
  const struct statx_timestamp& created = hasBirth ? info.stx_btime : info.stx_ctime;
  aTimes.created = {static_cast<time_t>(created.tv_sec), static_cast<long>(created.tv_nsec)};
  aTimes.modified = {static_cast<time_t>(info.stx_mtime.tv_sec), static_cast<long>(info.stx_mtime.tv_nsec)};
  aTimes.size = info.stx_size;
  aTimes.directory = S_ISDIR(info.stx_mode);
  aTimes.identity.volume = (static_cast<uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  aTimes.identity.object = info.stx_ino;
  aTimes.identity.known = true;
  return true;
}

bool IsSeparator(char16_t aChar) { return aChar == u'\\' || aChar == u'/'; }

bool EndsWithSeparator(const std::u16string& aPath) { return !aPath.empty() && IsSeparator(aPath.back()); }

// True when aPath lies inside aFolder (which ends with a separator); "\" and
// "/" are the same separator.
bool LiesIn(const std::u16string& aPath, const std::u16string& aFolder) {
  if (aPath.size() <= aFolder.size()) return false;
  for (size_t i = 0; i < aFolder.size(); ++i) {
    if (aPath[i] != aFolder[i] && !(IsSeparator(aPath[i]) && IsSeparator(aFolder[i]))) return false;
  }
  return true;
}

// How deep a trail goes: folders below it are opened by path.
constexpr size_t kTrailDepth = 32;

}  // namespace

// The listing's side of a FolderTrail.
struct FolderTrailSteps {
  static constexpr int kNotAChild = -2;

  // aFolder opened at the trail folder it lies directly in, after letting go
  // of the trail's folders it does not lie in: the descriptor, -1 with errno
  // when that open failed, or kNotAChild when it is no direct child.
  static int OpenChild(FolderTrail& aTrail, const std::u16string& aFolder) {
    auto& steps = aTrail.fSteps;
    while (!steps.empty() && !LiesIn(aFolder, steps.back().folder)) {
      close(steps.back().handle);
      steps.pop_back();
    }
    if (steps.empty()) return kNotAChild;
    size_t end = aFolder.size();
    if (EndsWithSeparator(aFolder)) --end;
    const size_t start = steps.back().folder.size();
    if (end <= start) return kNotAChild;
    for (size_t i = start; i < end; ++i) {
      if (IsSeparator(aFolder[i])) return kNotAChild;  // deeper: by path
    }
    const std::string name = Utf16ToUtf8(aFolder.substr(start, end - start));
    return openat(steps.back().handle, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }

  // Keeps aFd open as aFolder on the trail; false when it does not fit
  // (the caller closes it).
  static bool Keep(FolderTrail& aTrail, const std::u16string& aFolder, int aFd) {
    if (!EndsWithSeparator(aFolder) || aTrail.fSteps.size() >= kTrailDepth) return false;
    try {
      aTrail.fSteps.push_back({aFolder, aFd});
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
};

void FolderTrail::Clear() noexcept {
  for (const Step& step : fSteps) close(step.handle);
  fSteps.clear();
}

uint32_t DirectoryList(const std::u16string& aFolder, DirectoryVisitor aVisit, FolderTrail* aTrail) {
  int fd = aTrail != nullptr ? FolderTrailSteps::OpenChild(*aTrail, aFolder) : FolderTrailSteps::kNotAChild;
  if (fd == -1 && (errno == EMFILE || errno == ENFILE)) {
    // The trail's own descriptors may be what is missing: a listing never
    // fails for want of them.
    aTrail->Clear();
    fd = FolderTrailSteps::kNotAChild;
  }
  if (fd == FolderTrailSteps::kNotAChild) {
    const std::string path = NativePath(aFolder);
    fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return ErrorFromErrno(errno);
  // The records come straight from getdents64 into this buffer: no DIR
  // stream, whose fdopendir costs an allocation, an fstat and an fcntl per
  // folder. A folder of a few hundred entries fits one call.
  alignas(struct dirent64) char records[kListingBuffer];
  constexpr size_t kNameOffset = offsetof(struct dirent64, d_name);
  uint32_t result = kErrorSuccess;
  DirectoryEntry entry;
  bool going = true;
  while (going) {
    const ssize_t got = getdents64(fd, records, sizeof records);
    if (got <= 0) {
      if (got < 0) result = ErrorFromErrno(errno);
      break;
    }
    const size_t filled = static_cast<size_t>(got);
    for (size_t at = 0; going && at < filled;) {
      const auto* item = reinterpret_cast<const struct dirent64*>(records + at);
      const size_t length = item->d_reclen;
      if (length <= kNameOffset || length > filled - at) {  // never from a sound file system
        result = kErrorGenFailure;
        going = false;
        break;
      }
      at += length;
      const char* name = item->d_name;
      const size_t nameLength = strnlen(name, length - kNameOffset);
      if (name[0] == '.' && (nameLength == 1 || (nameLength == 2 && name[1] == '.'))) continue;
      if (nameLength == length - kNameOffset) continue;  // unterminated: no name to stat
      Times times;
      if (!StatAt(fd, name, times)) continue;  // gone meanwhile, or a dangling link
      AssignUtf8ToUtf16(std::string_view(name, nameLength), entry.name);
      entry.directory = times.directory;
      entry.hidden = name[0] == '.';
      entry.system = false;
      entry.created = ToFileTime(times.created);
      entry.modified = ToFileTime(times.modified);
      entry.size = times.directory ? 0 : times.size;
      entry.identity = times.identity;
      going = aVisit(entry);
    }
  }
  if (aTrail == nullptr || !FolderTrailSteps::Keep(*aTrail, aFolder, fd)) close(fd);
  return result;
}

Result<FileInfo> FileLookup(const std::u16string& aPath) {
  Times times;
  if (!StatAt(AT_FDCWD, NativePath(aPath).c_str(), times)) return Result<FileInfo>::Failed(ErrorFromErrno(errno));
  return {FileInfo{times.directory ? 0 : times.size, ToSeconds(times.created), ToSeconds(times.modified)}};
}

bool FileExists(const std::u16string& aPath) {
  struct stat info;
  return stat(NativePath(aPath).c_str(), &info) == 0;
}

Result<FolderIdentity> FolderIdentityOf(const std::u16string& aPath) {
  Times times;
  if (!StatAt(AT_FDCWD, NativePath(aPath).c_str(), times)) return Result<FolderIdentity>::Failed(ErrorFromErrno(errno));
  if (!times.directory) return Result<FolderIdentity>::Failed(kErrorPathNotFound);
  return {times.identity};
}

std::u16string FontsFolderPath() { return u"/usr/share/fonts/"; }

bool SamePath(const std::u16string& aLeft, const std::u16string& aRight) {
  if (aLeft.size() != aRight.size()) return false;
  for (size_t i = 0; i < aLeft.size(); ++i) {
    char16_t a = aLeft[i] == u'\\' ? u'/' : aLeft[i];
    char16_t b = aRight[i] == u'\\' ? u'/' : aRight[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
    if (a != b) return false;
  }
  return true;
}

struct FileReader {
  int fd;
};

Result<FileReader*> FileReaderOpen(const std::u16string& aPath) {
  const int fd = open(NativePath(aPath).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Result<FileReader*>::Failed(ErrorFromErrno(errno));
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {  // a folder or a device is no file to read
    close(fd);
    return Result<FileReader*>::Failed(kErrorAccessDenied);
  }
  FileReader* file = new (std::nothrow) FileReader{fd};
  if (file == nullptr) {
    close(fd);
    return Result<FileReader*>::Failed(kErrorNotEnoughMemory);
  }
  return {file};
}

Result<uint64_t> FileReaderSize(FileReader* aFile) {
  struct stat info;
  if (aFile == nullptr || fstat(aFile->fd, &info) != 0) return Result<uint64_t>::Failed(kErrorInvalidHandle);
  return {static_cast<uint64_t>(info.st_size)};
}

Result<uint32_t> FileReaderRead(FileReader* aFile, void* aBuffer, uint32_t aSize) {
  if (aFile == nullptr) return Result<uint32_t>::Failed(kErrorInvalidHandle);
  for (;;) {
    const ssize_t got = read(aFile->fd, aBuffer, aSize);
    if (got >= 0) return {static_cast<uint32_t>(got)};
    if (errno != EINTR) return Result<uint32_t>::Failed(ErrorFromErrno(errno));
  }
}

void FileReaderClose(FileReader* aFile) {
  if (aFile == nullptr) return;
  close(aFile->fd);
  delete aFile;
}

ErrorDialogsSuppressed::ErrorDialogsSuppressed() = default;
ErrorDialogsSuppressed::~ErrorDialogsSuppressed() = default;

}  // namespace platform
