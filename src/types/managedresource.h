// TManagedResource: a reference-counted object without interfaces. Every holder
// takes a reference and drops it; the last drop destroys the object on the
// dropping thread (commands shared by the socket, the router's queues and the
// nodes are managed resources).
//
// The destructor is protected, so `delete` from outside does not compile; Free
// is the one direct way to destroy one, and it refuses while holders remain.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "utils/exceptions.h"

class TManagedResource : public TObjectEx {
  ZVF_OBJECT("TManagedResource", Exception)
 public:
  // The creator holds the first reference.
  TManagedResource() = default;

  int32_t _AddRef() noexcept { return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32_t _Release() noexcept {
    const int32_t count = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) ManageObject(this);
    return count;
  }
  int32_t RefCount() const noexcept { return fRefCount.load(std::memory_order_acquire); }

  // Destroys aObject at once on the calling thread.
  static void ManageObject(TManagedResource* aObject) noexcept { delete aObject; }

  // Direct destruction: refused with EAssertionException (object left alive)
  // while any holder remains.
  void Free() {
    Assert(RefCount() == 0, "Do not free Managed resources yourself, use _Release instead");
    delete this;
  }

 protected:
  ~TManagedResource() override = default;

 private:
  std::atomic<int32_t> fRefCount{1};
};

// Holds one reference of a managed resource: Adopt takes over a reference the
// caller already owns (a new object's first one); the copy constructor takes a
// new one; the destructor drops it.
template <class T>
class TManagedRef {
 public:
  TManagedRef() noexcept = default;
  static TManagedRef Adopt(T* aObject) noexcept {
    TManagedRef ref;
    ref.fObject = aObject;
    return ref;
  }
  static TManagedRef Share(T* aObject) noexcept {
    if (aObject) aObject->_AddRef();
    return Adopt(aObject);
  }
  TManagedRef(const TManagedRef& aOther) noexcept : fObject(aOther.fObject) {
    if (fObject) fObject->_AddRef();
  }
  TManagedRef(TManagedRef&& aOther) noexcept : fObject(std::exchange(aOther.fObject, nullptr)) {}
  TManagedRef& operator=(TManagedRef aOther) noexcept {
    std::swap(fObject, aOther.fObject);
    return *this;
  }
  ~TManagedRef() { reset(); }

  void reset() noexcept {
    if (T* object = std::exchange(fObject, nullptr)) object->_Release();
  }
  // Gives the reference up to the caller (who must _Release it).
  T* release() noexcept { return std::exchange(fObject, nullptr); }
  T* get() const noexcept { return fObject; }
  T* operator->() const noexcept { return fObject; }
  T& operator*() const noexcept { return *fObject; }
  explicit operator bool() const noexcept { return fObject != nullptr; }

 private:
  T* fObject = nullptr;
};

// Creates a managed resource and hands its first reference to a holder.
template <class T, class... Args>
TManagedRef<T> MakeManaged(Args&&... aArgs) {
  return TManagedRef<T>::Adopt(new T(std::forward<Args>(aArgs)...));
}
