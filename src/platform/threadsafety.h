// Lock annotations for clang's -Wthread-safety: the compiler checks what the
// comments say (which lock guards a field, which function expects it held).
// Other compilers see nothing.
//
//   class ZVF_CAPABILITY("mutex") TLock { void lock() ZVF_ACQUIRE(); ... };
//   std::vector<int> fItems ZVF_GUARDED_BY(fLock);
//   void DrainLocked() ZVF_REQUIRES(fLock);
//   TLockGuard<TCriticalSection> guard(fLock);   // a scoped holder it understands
//
// std::lock_guard carries no annotations: code that touches guarded fields
// holds the lock through TLockGuard (or the platform's CriticalSectionGuard).
#pragma once

#if defined(__clang__)
#define ZVF_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZVF_THREAD_ANNOTATION(x)
#endif

#define ZVF_CAPABILITY(x) ZVF_THREAD_ANNOTATION(capability(x))
#define ZVF_SCOPED_CAPABILITY ZVF_THREAD_ANNOTATION(scoped_lockable)
#define ZVF_GUARDED_BY(x) ZVF_THREAD_ANNOTATION(guarded_by(x))
#define ZVF_PT_GUARDED_BY(x) ZVF_THREAD_ANNOTATION(pt_guarded_by(x))
#define ZVF_REQUIRES(...) ZVF_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ZVF_EXCLUDES(...) ZVF_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ZVF_ACQUIRE(...) ZVF_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ZVF_RELEASE(...) ZVF_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ZVF_TRY_ACQUIRE(...) ZVF_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// For the few functions that implement a lock (their bodies move ownership in
// ways the analysis cannot follow).
#define ZVF_NO_THREAD_SAFETY_ANALYSIS ZVF_THREAD_ANNOTATION(no_thread_safety_analysis)

// Holds a lockable (lock()/unlock(), annotated as a capability) for a scope.
template <class TLockable>
class ZVF_SCOPED_CAPABILITY TLockGuard {
 public:
  explicit TLockGuard(TLockable& aLock) ZVF_ACQUIRE(aLock) : fLock(aLock) { fLock.lock(); }
  ~TLockGuard() ZVF_RELEASE() { fLock.unlock(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TLockable& fLock;
};
