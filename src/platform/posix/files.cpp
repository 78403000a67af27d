#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/pipe.h"
#include "platform/platform.h"

namespace platform {

namespace {

// errno onto the Win32 codes the executors look at; others pass as they are.
uint32_t ErrorOf(int aErrno) {
  switch (aErrno) {
    case ENOENT:
    case ENOTDIR: return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case EBUSY: return kErrorBusy;
    default: return static_cast<uint32_t>(aErrno);
  }
}

}  // namespace

bool PathExists(const std::u16string& aPath) {
  struct stat info {};
  return stat(Utf16ToUtf8(aPath).c_str(), &info) == 0;
}

uint32_t FileDelete(const std::u16string& aPath) {
  const std::string path = Utf16ToUtf8(aPath);
  struct stat info {};
  // DeleteFileW refuses directories; unlink would say EISDIR or EPERM.
  if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return kErrorAccessDenied;
  return unlink(path.c_str()) == 0 ? kErrorSuccess : ErrorOf(errno);
}

uint32_t FileReplace(const std::u16string& aPath, const void* aData, size_t aSize) {
  const std::string path = Utf16ToUtf8(aPath);
  if (path.empty()) return kErrorFileNotFound;
  // mkstemp: a fresh name beside the target, so the rename stays on one file
  // system and two savers never share a temporary file.
  std::string temp = path + ".zvtmpXXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return ErrorOf(errno);
  uint32_t error = kErrorSuccess;
  const auto* bytes = static_cast<const unsigned char*>(aData);
  size_t done = 0;
  while (done < aSize) {
    const ssize_t n = write(fd, bytes + done, aSize - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? ErrorOf(errno) : kErrorAccessDenied;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Fonts are readable by the user's programs like any file they write.
  if (error == kErrorSuccess && fchmod(fd, 0644) != 0) error = ErrorOf(errno);
  if (error == kErrorSuccess && fsync(fd) != 0) error = ErrorOf(errno);
  if (close(fd) != 0 && error == kErrorSuccess) error = ErrorOf(errno);
  if (error == kErrorSuccess && rename(temp.c_str(), path.c_str()) != 0) error = ErrorOf(errno);
  if (error != kErrorSuccess) unlink(temp.c_str());
  return error;
}

}  // namespace platform
