// Append-only files on POSIX: O_APPEND, so every write() goes to the end.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <new>

#include "platform/appendfile.h"

namespace platform {

struct AppendFile {
  int fd;
};

AppendFile* AppendFileOpen(const std::string& aPath) {
  if (aPath.empty()) return nullptr;
  // A missing file is created with mode 0600; O_APPEND sends each write to the current end of the
  // file.
  const int fd = open(aPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return nullptr;
  // When allocation fails the descriptor is closed, so a nullptr return never leaks one.
  AppendFile* file = new (std::nothrow) AppendFile{fd};
  if (file == nullptr) close(fd);
  return file;
}

bool AppendFileWrite(AppendFile* aFile, const void* aData, size_t aSize) {
  if (aFile == nullptr) return false;
  const char* data = static_cast<const char*>(aData);
  // A partial write continues from where it stopped and EINTR retries; any other failure returns
  // false, possibly after part of the data was written.
  while (aSize > 0) {
    const ssize_t n = write(aFile->fd, data, aSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    aSize -= static_cast<size_t>(n);
  }
  return true;
}

void AppendFileClose(AppendFile* aFile) {
  if (aFile == nullptr) return;
  close(aFile->fd);
  delete aFile;
}

}  // namespace platform
