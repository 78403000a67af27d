// Pipe names on POSIX: "\\.\pipe\NAME" -> files in the runtime directory.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "platform/posix/objects.h"
#include "platform/posix/pipe_end.h"

namespace platform::posix {

namespace {

constexpr char16_t kLocalPrefix[] = u"\\\\.\\";  // \\.\ then "pipe" (any case) then a backslash
constexpr size_t kLocalPrefixLength = 4;
constexpr size_t kPrefixLength = kLocalPrefixLength + 5;

bool HasPipePrefix(const std::u16string& aPath) {
  if (aPath.size() < kPrefixLength || aPath.compare(0, kLocalPrefixLength, kLocalPrefix) != 0) return false;
  const char16_t* word = u"pipe";
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = aPath[kLocalPrefixLength + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != word[i]) return false;
  }
  return aPath[kLocalPrefixLength + 4] == u'\\';
}

}  // namespace

uint32_t PipeErrorFromErrno(int aErrno) {
  switch (aErrno) {
    case ENOENT:
    case ECONNREFUSED: return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case ELOOP: return kErrorAccessDenied;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOMEM:
    case ENOBUFS: return kErrorNotEnoughMemory;
    case EAGAIN: return kErrorPipeBusy;
    case EPIPE:
    case ECONNRESET: return kErrorBrokenPipe;
    default: return kErrorGenFailure;
  }
}

uint32_t ResolvePipePath(const std::u16string& aPath, PipePaths& aPaths) {
  if (!HasPipePrefix(aPath) || aPath.size() == kPrefixLength) return kErrorInvalidName;
  const std::u16string name = aPath.substr(kPrefixLength);
  // A slash would leave the pipe directory; Windows names may hold anything else.
  if (name.find(u'/') != std::u16string::npos || name.find(u'\0') != std::u16string::npos) return kErrorInvalidName;
  aPaths.name = Utf16ToUtf8(name);
  if (aPaths.name == "." || aPaths.name == "..") return kErrorInvalidName;

  // Our pipes are reachable by whoever can write into these directories, so
  // they must be ours alone (a directory someone else made first is refused).
  const Result<std::string> pipeDirectory = RuntimeSubdirectory("pipe");
  const Result<std::string> serverDirectory = RuntimeSubdirectory("pipe-server");
  if (!pipeDirectory.Ok()) return pipeDirectory.error;
  if (!serverDirectory.Ok()) return serverDirectory.error;
  aPaths.pipeDirectory = pipeDirectory.value;
  aPaths.serverDirectory = serverDirectory.value;
  aPaths.publicPath = aPaths.pipeDirectory + "/" + aPaths.name;
  aPaths.socketPath = aPaths.serverDirectory + "/" + aPaths.name + ".sock";
  aPaths.lockPath = aPaths.serverDirectory + "/" + aPaths.name + ".lock";
  const size_t limit = sizeof(sockaddr_un::sun_path);
  if (aPaths.publicPath.size() >= limit || aPaths.socketPath.size() >= limit) return kErrorFilenameTooLong;
  return kErrorSuccess;
}

bool PipeServerAlive(const PipePaths& aPaths) {
  const int fd = open(aPaths.lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Ask whether a read lock could be placed: a server's write lock says no.
  // (Only asking: taking it could make a starting server think the name busy.)
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  const bool alive = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return alive;
}

}  // namespace platform::posix
