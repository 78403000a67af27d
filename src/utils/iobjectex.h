// TIObjectEx: the root of objects handed out as COM-shaped interfaces.
//
// The count is atomic; when fRefCounted is true the object deletes itself on
// the thread that drops the last reference. Objects with fRefCounted false
// are freed by their owners and the count only tracks holders.
#pragma once

#include <atomic>
#include <cstdint>

#include "fontlibapi/interfaces_base.h"
#include "utils/exceptions.h"

class TIObjectEx : public TObjectEx, public IInterface {
  ZVF_OBJECT("TIObjectEx", Exception)
 public:
  TIObjectEx() = default;

  HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID& aIID, void** aObject) override;
  uint32_t ZVF_STDCALL AddRef() override { return static_cast<uint32_t>(_AddRef()); }
  uint32_t ZVF_STDCALL Release() override { return static_cast<uint32_t>(_Release()); }

  virtual int32_t _AddRef() noexcept { return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  virtual int32_t _Release() noexcept {
    const int32_t count = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0 && fRefCounted) {
      BeforeDestruction();
      delete this;
    }
    return count;
  }
  // Takes a reference only while the count is above zero: an object whose
  // last reference is gone (and which may be on its way out) is never
  // revived. For holders that find the object through a list it is still on.
  bool TryAddRef() noexcept {
    int32_t count = fRefCount.load(std::memory_order_relaxed);
    while (count > 0) {
      if (fRefCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }

  int32_t RefCount() const noexcept { return fRefCount.load(std::memory_order_relaxed); }
  bool RefCounted() const noexcept { return fRefCounted; }

 protected:
  // The interface pointer for aIID, or null. Subclasses add their interfaces
  // and fall back to this one, which knows the root interface only.
  virtual void* FindInterface(const TGUID& aIID) noexcept;
  // A self-destroying object's last step while it is still whole: runs on
  // the releasing thread after the count reached zero, before the most
  // derived destructor. Withdraw from lists that hand the object out here.
  virtual void BeforeDestruction() noexcept {}

  // Set once by the constructor of a self-destroying class; read on release.
  bool fRefCounted = false;

 private:
  std::atomic<int32_t> fRefCount{0};
};

// A holder of one reference: takes it on construction, drops it on
// destruction, so no holder can forget its release.
template <class T>
class TRef {
 public:
  TRef() noexcept = default;
  explicit TRef(T* aObject) noexcept : fObject(aObject) {
    if (fObject) fObject->_AddRef();
  }
  TRef(const TRef& aOther) noexcept : TRef(aOther.fObject) {}
  TRef(TRef&& aOther) noexcept : fObject(aOther.fObject) { aOther.fObject = nullptr; }
  template <class U>
  TRef(TRef<U>&& aOther) noexcept : fObject(aOther.Detach()) {}
  // Takes over a reference the caller already holds.
  static TRef Adopt(T* aObject) noexcept {
    TRef ref;
    ref.fObject = aObject;
    return ref;
  }
  // Gives the reference up to the caller (who must release it).
  T* Detach() noexcept {
    T* object = fObject;
    fObject = nullptr;
    return object;
  }
  ~TRef() { reset(); }
  TRef& operator=(TRef aOther) noexcept {
    T* old = fObject;
    fObject = aOther.fObject;
    aOther.fObject = old;
    return *this;
  }
  void reset() noexcept {
    if (T* object = fObject) {
      fObject = nullptr;
      object->_Release();
    }
  }
  T* get() const noexcept { return fObject; }
  T* operator->() const noexcept { return fObject; }
  T& operator*() const noexcept { return *fObject; }
  explicit operator bool() const noexcept { return fObject != nullptr; }

 private:
  T* fObject = nullptr;
};
