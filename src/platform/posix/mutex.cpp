// Named mutexes on POSIX: lock files in <runtime>/mutex/.
//
// Existence: every open handle holds a shared flock on the lock file, so "the
// mutex exists" means "some process holds the file shared". Ownership: the
// owning thread of this process holds an exclusive flock on a second file
// (<name>.owner), so two processes exclude each other as with a kernel mutex.
// The runtime directory is 0700 and the files 0600: only the same account can
// open them, which is what the Windows descriptor grants too (open and wait).
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/objects.h"

namespace platform {
namespace posix {

MutexObject::~MutexObject() {
  if (ownerFd >= 0) close(ownerFd);
  if (presenceFd >= 0) close(presenceFd);
  pthread_cond_destroy(&released);
  pthread_mutex_destroy(&lock);
}

namespace {

// "Global\X" and "Local\X" name the same lock file as "X"; other characters
// that cannot appear in a file name are replaced.
std::string LockFileName(const std::u16string& aName) {
  std::string name = Utf16ToUtf8(aName);
  for (const char* prefix : {"Global\\", "Local\\"}) {
    const std::string p(prefix);
    if (name.compare(0, p.size(), p) == 0) {
      name.erase(0, p.size());
      break;
    }
  }
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return RuntimeSubdirectory("mutex") + "/" + name;
}

int OpenLockFile(const std::string& aPath, bool aCreate) {
  return open(aPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (aCreate ? O_CREAT : 0), 0600);
}

int FlockRetry(int aFd, int aOperation) {
  for (;;) {
    const int rc = flock(aFd, aOperation);
    if (rc == 0 || errno != EINTR) return rc;
  }
}

}  // namespace
}  // namespace posix

MutexCreateResult MutexCreate(const std::u16string& aName) {
  MutexCreateResult result;
  auto* mutex = new posix::MutexObject();
  if (!aName.empty()) {
    const std::string path = posix::LockFileName(aName);
    mutex->presenceFd = posix::OpenLockFile(path, true);
    mutex->ownerFd = posix::OpenLockFile(path + ".owner", true);
    if (mutex->presenceFd < 0 || mutex->ownerFd < 0) {
      result.error = errno == EACCES || errno == ELOOP ? kErrorAccessDenied : static_cast<uint32_t>(errno);
      delete mutex;
      return result;
    }
    // Nobody else holds it shared exactly when we can take it exclusive.
    const bool first = posix::FlockRetry(mutex->presenceFd, LOCK_EX | LOCK_NB) == 0;
    posix::FlockRetry(mutex->presenceFd, LOCK_SH);
    if (!first) result.error = kErrorAlreadyExists;
  }
  result.handle = mutex;
  return result;
}

MutexCreateResult MutexOpen(const std::u16string& aName) {
  MutexCreateResult result;
  const std::string path = posix::LockFileName(aName);
  const int fd = posix::OpenLockFile(path, false);
  if (fd < 0) {
    result.error = errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
    return result;
  }
  // A lock file nobody holds is a mutex whose last handle was closed.
  if (posix::FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
    close(fd);
    result.error = kErrorFileNotFound;
    return result;
  }
  posix::FlockRetry(fd, LOCK_SH);
  auto* mutex = new posix::MutexObject();
  mutex->presenceFd = fd;
  mutex->ownerFd = posix::OpenLockFile(path + ".owner", true);
  result.handle = mutex;
  return result;
}

uint32_t MutexAcquire(Handle aMutex, bool aWait) {
  auto* object = static_cast<posix::Object*>(aMutex);
  if (object == nullptr || object->kind != posix::ObjectKind::kMutex) return kWaitFailed;
  auto* mutex = static_cast<posix::MutexObject*>(object);
  const uint32_t self = CurrentThreadId();
  pthread_mutex_lock(&mutex->lock);
  if (mutex->owner == self) {
    ++mutex->count;
    pthread_mutex_unlock(&mutex->lock);
    return kWaitObject0;
  }
  while (mutex->owner != 0) {
    if (!aWait) {
      pthread_mutex_unlock(&mutex->lock);
      return kWaitTimeout;
    }
    pthread_cond_wait(&mutex->released, &mutex->lock);
  }
  mutex->owner = self;
  mutex->count = 1;
  pthread_mutex_unlock(&mutex->lock);
  // Other processes: the exclusive lock on the owner file.
  if (mutex->ownerFd >= 0 && posix::FlockRetry(mutex->ownerFd, LOCK_EX | (aWait ? 0 : LOCK_NB)) != 0) {
    pthread_mutex_lock(&mutex->lock);
    mutex->owner = 0;
    mutex->count = 0;
    pthread_cond_signal(&mutex->released);
    pthread_mutex_unlock(&mutex->lock);
    return aWait ? kWaitFailed : kWaitTimeout;
  }
  return kWaitObject0;
}

bool MutexRelease(Handle aMutex) {
  auto* object = static_cast<posix::Object*>(aMutex);
  if (object == nullptr || object->kind != posix::ObjectKind::kMutex) return false;
  auto* mutex = static_cast<posix::MutexObject*>(object);
  pthread_mutex_lock(&mutex->lock);
  if (mutex->owner != CurrentThreadId() || mutex->count == 0) {
    pthread_mutex_unlock(&mutex->lock);
    SetLastError(288);  // ERROR_NOT_OWNER
    return false;
  }
  if (--mutex->count == 0) {
    if (mutex->ownerFd >= 0) posix::FlockRetry(mutex->ownerFd, LOCK_UN);
    mutex->owner = 0;
    pthread_cond_signal(&mutex->released);
  }
  pthread_mutex_unlock(&mutex->lock);
  return true;
}

}  // namespace platform
