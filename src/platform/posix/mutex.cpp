// Named mutexes on POSIX: lock files in <runtime>/mutex/.
//
// Existence: every open handle holds a shared flock on the lock file <name>,
// so "the mutex exists" means "some handle, in some process, holds the file
// shared". Creating and opening look at that with a probe (an exclusive
// non-blocking flock) followed by taking the shared lock; flock cannot turn an
// exclusive lock into a shared one atomically, so both steps run under an
// exclusive flock on <name>.guard, which makes the probe and the change one
// step for every other creator and opener.
//
// Ownership: one MutexState per name in this process, shared by all its
// handles (two handles of one kernel mutex are one mutex on Windows too): the
// owning thread and its recursion count, and an exclusive flock on
// <name>.owner while a thread of ours owns it, so that processes exclude each
// other as with a kernel mutex.
//
// The runtime directory is 0700 and the files 0600: only the same account can
// open them, which is what the Windows descriptor grants too (open and wait).
// A mutex directory that is not ours alone is refused: whoever could write
// into it could fake a mutex's existence or hold its owner file for ever.
//
// Abandonment, as a kernel mutex reports it: a thread that ends while owning
// the mutex gives it up (a thread-exit hook of ours), and the next owner is
// told kWaitAbandoned0. Across processes the owner file's first byte is '1'
// while a process owns it and '0' once released properly; an owner that finds
// '1' after taking the file's lock knows the previous owner died holding it.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <vector>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/posix/objects.h"

namespace platform {
namespace posix {

struct MutexState {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;  // guards owner and count
  pthread_cond_t released = PTHREAD_COND_INITIALIZER;
  uint32_t owner = 0;  // thread id of the owner, 0 = free
  uint32_t count = 0;  // recursion count of the owner
  bool abandoned = false;  // the last owner thread ended owning it; guarded by lock
  int ownerFd = -1;    // <name>.owner, locked exclusive while owned; -1 unnamed
  std::string path;    // the lock file; empty for an unnamed mutex
  size_t handles = 0;  // open handles; guarded by gStatesLock
};

namespace {

pthread_mutex_t gStatesLock = PTHREAD_MUTEX_INITIALIZER;
// Named states of this process by lock-file path; guarded by gStatesLock.
// Never destroyed: handles may still be closed while the process ends.
std::map<std::string, MutexState*>& NamedStates() {
  static auto* sStates = new std::map<std::string, MutexState*>();
  return *sStates;
}

// "Global\X" and "Local\X" name the same lock file as "X"; other characters
// that cannot appear in a file name are replaced.
Result<std::string> LockFileName(const std::u16string& aName) {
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
  Result<std::string> directory = RuntimeSubdirectory("mutex");
  if (directory.Ok()) directory.value += "/" + name;
  return directory;
}

int OpenLockFile(const std::string& aPath, bool aCreate) {
  return open(aPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (aCreate ? O_CREAT : 0), 0600);
}

uint32_t OpenError(int aErrno) {
  if (aErrno == ENOENT) return kErrorFileNotFound;
  if (aErrno == EACCES || aErrno == EPERM || aErrno == ELOOP) return kErrorAccessDenied;
  return static_cast<uint32_t>(aErrno);
}

int FlockRetry(int aFd, int aOperation) {
  for (;;) {
    const int rc = flock(aFd, aOperation);
    if (rc == 0 || errno != EINTR) return rc;
  }
}

// Holds <path>.guard exclusively for the life of the object.
class GuardLock {
 public:
  explicit GuardLock(const std::string& aPath) : fFd(OpenLockFile(aPath + ".guard", true)) {
    if (fFd >= 0 && FlockRetry(fFd, LOCK_EX) != 0) {
      close(fFd);
      fFd = -1;
    }
  }
  ~GuardLock() {
    if (fFd >= 0) close(fFd);  // closing drops the lock
  }
  GuardLock(const GuardLock&) = delete;
  GuardLock& operator=(const GuardLock&) = delete;
  bool Held() const { return fFd >= 0; }

 private:
  int fFd;
};

// The state for aPath (new for an unnamed mutex), with one more handle; null
// when the owner file cannot be opened.
MutexState* AttachState(const std::string& aPath, uint32_t& aError) {
  pthread_mutex_lock(&gStatesLock);
  MutexState* state = nullptr;
  if (!aPath.empty()) {
    auto it = NamedStates().find(aPath);
    if (it != NamedStates().end()) state = it->second;
  }
  if (state == nullptr) {
    state = new MutexState();
    state->path = aPath;
    if (!aPath.empty()) {
      state->ownerFd = OpenLockFile(aPath + ".owner", true);
      if (state->ownerFd < 0) {
        aError = OpenError(errno);
        delete state;
        pthread_mutex_unlock(&gStatesLock);
        return nullptr;
      }
      NamedStates()[aPath] = state;
    }
  }
  ++state->handles;
  pthread_mutex_unlock(&gStatesLock);
  return state;
}

void DetachState(MutexState* aState) {
  pthread_mutex_lock(&gStatesLock);
  const bool last = --aState->handles == 0;
  if (last && !aState->path.empty()) NamedStates().erase(aState->path);
  pthread_mutex_unlock(&gStatesLock);
  if (!last) return;
  if (aState->ownerFd >= 0) close(aState->ownerFd);  // also drops an ownership still held
  pthread_cond_destroy(&aState->released);
  pthread_mutex_destroy(&aState->lock);
  delete aState;
}

// The owner file's mark: '1' while a process owns the mutex.
bool MarkOwned(int aOwnerFd) {
  char previous = '0';
  const bool abandoned = pread(aOwnerFd, &previous, 1, 0) == 1 && previous == '1';
  const char owned = '1';
  (void)!pwrite(aOwnerFd, &owned, 1, 0);
  return abandoned;
}
void MarkReleased(int aOwnerFd) {
  const char released = '0';
  (void)!pwrite(aOwnerFd, &released, 1, 0);
}

// The mutexes the calling thread owns. When the thread ends owning one, the
// mutex is given up as abandoned (its owner file keeps the '1': another
// process learns of it too). Each entry holds a handle reference on its state.
struct OwnedMutexes {
  std::vector<MutexState*> states;
  ~OwnedMutexes() {
    for (MutexState* state : states) {
      pthread_mutex_lock(&state->lock);
      state->owner = 0;
      state->count = 0;
      state->abandoned = true;
      if (state->ownerFd >= 0) FlockRetry(state->ownerFd, LOCK_UN);
      pthread_cond_signal(&state->released);
      pthread_mutex_unlock(&state->lock);
      DetachState(state);
    }
  }
};
thread_local OwnedMutexes tOwned;

void NoteOwned(MutexState* aState) {
  pthread_mutex_lock(&gStatesLock);
  ++aState->handles;  // the ownership keeps the state alive
  pthread_mutex_unlock(&gStatesLock);
  tOwned.states.push_back(aState);
}
void NoteReleased(MutexState* aState) {
  auto& states = tOwned.states;
  for (auto it = states.begin(); it != states.end(); ++it) {
    if (*it == aState) {
      states.erase(it);
      break;
    }
  }
  DetachState(aState);
}

MutexObject* AsMutex(Handle aHandle) {
  auto* object = static_cast<Object*>(aHandle);
  if (object == nullptr || object->kind != ObjectKind::kMutex) return nullptr;
  return static_cast<MutexObject*>(object);
}

}  // namespace

MutexObject::~MutexObject() {
  if (state != nullptr) DetachState(state);
  if (presenceFd >= 0) close(presenceFd);
}

}  // namespace posix

MutexCreateResult MutexCreate(const std::u16string& aName) {
  MutexCreateResult result;
  if (aName.empty()) {
    auto* mutex = new posix::MutexObject();
    mutex->state = posix::AttachState({}, result.error);
    result.handle = mutex;
    return result;
  }
  const Result<std::string> lockFile = posix::LockFileName(aName);
  if (!lockFile.Ok()) {
    result.error = lockFile.error;
    return result;
  }
  const std::string& path = lockFile.value;
  const posix::GuardLock guard(path);
  if (!guard.Held()) {
    result.error = posix::OpenError(errno);
    return result;
  }
  const int fd = posix::OpenLockFile(path, true);
  if (fd < 0) {
    result.error = posix::OpenError(errno);
    return result;
  }
  // Nobody else holds it shared exactly when we can take it exclusive.
  const bool first = posix::FlockRetry(fd, LOCK_EX | LOCK_NB) == 0;
  if (posix::FlockRetry(fd, LOCK_SH) != 0) {
    result.error = posix::OpenError(errno);
    close(fd);
    return result;
  }
  auto* mutex = new posix::MutexObject();
  mutex->presenceFd = fd;
  mutex->state = posix::AttachState(path, result.error);
  if (mutex->state == nullptr) {
    delete mutex;
    return result;
  }
  result.error = first ? kErrorSuccess : kErrorAlreadyExists;
  result.handle = mutex;
  return result;
}

MutexCreateResult MutexOpen(const std::u16string& aName) {
  MutexCreateResult result;
  const Result<std::string> lockFile = posix::LockFileName(aName);
  if (!lockFile.Ok()) {
    result.error = lockFile.error;
    return result;
  }
  const std::string& path = lockFile.value;
  const int fd = posix::OpenLockFile(path, false);
  if (fd < 0) {
    result.error = posix::OpenError(errno);
    return result;
  }
  const posix::GuardLock guard(path);
  // A lock file nobody holds is a mutex whose last handle was closed.
  if (!guard.Held() || posix::FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
    result.error = guard.Held() ? kErrorFileNotFound : posix::OpenError(errno);
    close(fd);
    return result;
  }
  if (posix::FlockRetry(fd, LOCK_SH) != 0) {
    result.error = posix::OpenError(errno);
    close(fd);
    return result;
  }
  auto* mutex = new posix::MutexObject();
  mutex->presenceFd = fd;
  mutex->state = posix::AttachState(path, result.error);
  if (mutex->state == nullptr) {
    delete mutex;
    return result;
  }
  result.handle = mutex;
  return result;
}

uint32_t MutexAcquire(Handle aMutex, bool aWait) {
  posix::MutexObject* mutex = posix::AsMutex(aMutex);
  if (mutex == nullptr) return kWaitFailed;
  posix::MutexState* state = mutex->state;
  const uint32_t self = CurrentThreadId();
  pthread_mutex_lock(&state->lock);
  if (state->owner == self) {
    ++state->count;
    pthread_mutex_unlock(&state->lock);
    return kWaitObject0;
  }
  while (state->owner != 0) {
    if (!aWait) {
      pthread_mutex_unlock(&state->lock);
      return kWaitTimeout;
    }
    pthread_cond_wait(&state->released, &state->lock);
  }
  state->owner = self;
  state->count = 1;
  bool abandoned = std::exchange(state->abandoned, false);
  pthread_mutex_unlock(&state->lock);
  // Other processes: the exclusive lock on the owner file. Threads of ours
  // wait on the condition meanwhile.
  if (state->ownerFd >= 0) {
    if (posix::FlockRetry(state->ownerFd, LOCK_EX | (aWait ? 0 : LOCK_NB)) != 0) {
      pthread_mutex_lock(&state->lock);
      state->owner = 0;
      state->count = 0;
      state->abandoned = state->abandoned || abandoned;  // still to be told to the next owner
      pthread_cond_signal(&state->released);
      pthread_mutex_unlock(&state->lock);
      return aWait ? kWaitFailed : kWaitTimeout;
    }
    abandoned = posix::MarkOwned(state->ownerFd) || abandoned;
  }
  posix::NoteOwned(state);
  return abandoned ? kWaitAbandoned0 : kWaitObject0;
}

bool MutexRelease(Handle aMutex) {
  posix::MutexObject* mutex = posix::AsMutex(aMutex);
  if (mutex == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  posix::MutexState* state = mutex->state;
  pthread_mutex_lock(&state->lock);
  if (state->owner != CurrentThreadId() || state->count == 0) {
    pthread_mutex_unlock(&state->lock);
    SetLastError(288);  // ERROR_NOT_OWNER
    return false;
  }
  const bool released = --state->count == 0;
  if (released) {
    if (state->ownerFd >= 0) {
      posix::MarkReleased(state->ownerFd);
      posix::FlockRetry(state->ownerFd, LOCK_UN);
    }
    state->owner = 0;
    pthread_cond_signal(&state->released);
  }
  pthread_mutex_unlock(&state->lock);
  if (released) posix::NoteReleased(state);
  return true;
}

}  // namespace platform
