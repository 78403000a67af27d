// Lists of event handlers (method references).
//
// A method reference, TMethodRef<R(Args...)>, is the pair (code, object) of a
// bound handler and compares as that pair, so a handler added with Add is
// found again by Remove with an equal reference built the same way:
//   - code is the address of a small thunk generated once per member function
//     (TMethodRef::Of<&TClass::Method>(object)) or per plain function
//     (TMethodRef::Of<&Function>()); the thunk depends only on the function,
//     so two references to the same method of the same object are equal;
//   - object is the instance the method is called on, converted to the class
//     that declares the method (null for a plain function), so a reference
//     made through a derived-class pointer equals one made through the base.
// Calling a reference calls code(object, args...). The default reference is
// empty (Assigned() false).
//
// TMethodList<T> is not thread-safe; TThreadSafeMethodList<T> guards its list
// with an owner-tracking critical section: Add, Remove and Delete lock
// themselves, element access and IndexOf refuse a caller that did not lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "threading/synchronisation.h"
#include "utils/exceptions.h"

namespace methodlist_detail {
template <class M>
struct TMemberOf;
template <class M, class C>
struct TMemberOf<M C::*> {
  using Class = C;
};
}  // namespace methodlist_detail

template <class Signature>
class TMethodRef;

template <class R, class... Args>
class TMethodRef<R(Args...)> {
 public:
  using TCode = R (*)(void* aObject, Args... aArgs);

  constexpr TMethodRef() noexcept = default;
  constexpr TMethodRef(TCode aCode, void* aObject) noexcept : fCode(aCode), fObject(aObject) {}

  // aObject's member function aMethod.
  template <auto aMethod>
  static TMethodRef Of(typename methodlist_detail::TMemberOf<decltype(aMethod)>::Class* aObject) noexcept {
    return TMethodRef(&CallMethod<aMethod>, static_cast<void*>(aObject));
  }
  // A plain function R(Args...).
  template <auto aFunction>
  static TMethodRef Of() noexcept {
    return TMethodRef(&CallFunction<aFunction>, nullptr);
  }

  R operator()(Args... aArgs) const { return fCode(fObject, std::forward<Args>(aArgs)...); }

  bool Assigned() const noexcept { return fCode != nullptr; }
  TCode Code() const noexcept { return fCode; }
  void* Object() const noexcept { return fObject; }

  friend constexpr bool operator==(const TMethodRef&, const TMethodRef&) noexcept = default;

 private:
  template <auto aMethod>
  static R CallMethod(void* aObject, Args... aArgs) {
    using C = typename methodlist_detail::TMemberOf<decltype(aMethod)>::Class;
    return std::invoke(aMethod, static_cast<C*>(aObject), std::forward<Args>(aArgs)...);
  }
  template <auto aFunction>
  static R CallFunction(void* /*aObject*/, Args... aArgs) {
    return std::invoke(aFunction, std::forward<Args>(aArgs)...);
  }

  TCode fCode = nullptr;
  void* fObject = nullptr;
};

ZVF_DECLARE_EXCEPTION(EMethodListException, Exception);

// ---------------------------------------------------------------------------
// A list of method references (any equality-comparable T). Not thread-safe.
template <class T>
class TMethodList : public TObjectEx {
  ZVF_OBJECT("TMethodList", EMethodListException)
 public:
  TMethodList() = default;

  virtual T GetItem(int32_t aIndex) const {
    CheckIndex(aIndex);
    return fItems[static_cast<size_t>(aIndex)];
  }
  virtual void SetItem(int32_t aIndex, const T& aItem) {
    CheckIndex(aIndex);
    fItems[static_cast<size_t>(aIndex)] = aItem;
  }
  // Appends; returns the new index.
  virtual int32_t Add(const T& aItem) {
    fItems.push_back(aItem);
    fCount.store(static_cast<int32_t>(fItems.size()), std::memory_order_relaxed);
    return static_cast<int32_t>(fItems.size()) - 1;
  }
  // Removes the first equal reference; returns its former index or -1.
  virtual int32_t Remove(const T& aItem) {
    const int32_t index = IndexOf(aItem);
    if (index >= 0) Delete(index);
    return index;
  }
  // The index of the first equal reference, or -1.
  virtual int32_t IndexOf(const T& aItem) const {
    for (size_t i = 0; i < fItems.size(); ++i) {
      if (fItems[i] == aItem) return static_cast<int32_t>(i);
    }
    return -1;
  }
  virtual void Delete(int32_t aIndex) {
    CheckIndex(aIndex);
    fItems.erase(fItems.begin() + aIndex);
    fCount.store(static_cast<int32_t>(fItems.size()), std::memory_order_relaxed);
  }

  // Number of references; a snapshot that is safe to read from any thread.
  int32_t Count() const noexcept { return fCount.load(std::memory_order_relaxed); }

 private:
  void CheckIndex(int32_t aIndex) const {
    if (aIndex < 0 || static_cast<size_t>(aIndex) >= fItems.size()) {
      throw EArgumentOutOfRangeException("Argument out of range");
    }
  }

  std::vector<T> fItems;  // guarded by the owner (by fLock in TThreadSafeMethodList)
  // fItems' size, mirrored for lock-free readers of Count.
  std::atomic<int32_t> fCount{0};
};

// ---------------------------------------------------------------------------
// The same list shared between threads. Usual pattern of a reader:
// Acquire; iterate with Count and GetItem; Release.
template <class T>
class ZVF_CAPABILITY("mutex") TThreadSafeMethodList : public TMethodList<T> {
  ZVF_OBJECT("TThreadSafeMethodList", EMethodListException)
  using Inherited = TMethodList<T>;

 public:
  TThreadSafeMethodList() : fLock("TThreadSafeMethodList") {}

  void Acquire() ZVF_ACQUIRE() ZVF_NO_THREAD_SAFETY_ANALYSIS { fLock.Acquire(); }
  void Release() ZVF_RELEASE() ZVF_NO_THREAD_SAFETY_ANALYSIS { fLock.Release(); }
  bool TryAcquire() ZVF_TRY_ACQUIRE(true) ZVF_NO_THREAD_SAFETY_ANALYSIS { return fLock.TryAcquire(); }
  // For TLockGuard, std::lock_guard and std::unique_lock.
  void lock() ZVF_ACQUIRE() { Acquire(); }
  bool try_lock() ZVF_TRY_ACQUIRE(true) { return TryAcquire(); }
  void unlock() ZVF_RELEASE() { Release(); }

  // Require the calling thread to hold the lock.
  T GetItem(int32_t aIndex) const override {
    CheckLocked();
    return Inherited::GetItem(aIndex);
  }
  void SetItem(int32_t aIndex, const T& aItem) override {
    CheckLocked();
    Inherited::SetItem(aIndex, aItem);
  }
  int32_t IndexOf(const T& aItem) const override {
    CheckLocked();
    return Inherited::IndexOf(aItem);
  }

  // Lock themselves (re-entering when the caller already holds the lock).
  int32_t Add(const T& aItem) override {
    std::lock_guard<TCriticalSection> guard(fLock);
    return Inherited::Add(aItem);
  }
  int32_t Remove(const T& aItem) override {
    std::lock_guard<TCriticalSection> guard(fLock);
    return Inherited::Remove(aItem);
  }
  void Delete(int32_t aIndex) override {
    std::lock_guard<TCriticalSection> guard(fLock);
    Inherited::Delete(aIndex);
  }

 private:
  void CheckLocked() const {
    if (!fLock.CallerAcquired()) RaiseError(std::string("TThreadSafeMethodList not locked"));
  }

  // Guards the inherited list; taken by any thread that adds, removes or reads.
  mutable TCriticalSection fLock;
};
