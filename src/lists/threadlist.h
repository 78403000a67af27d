// TThreadList<T>: a list shared between threads, guarded by its own
// owner-tracking critical section.
//
// Mutations (Add, Insert, Extract, Remove, Delete, Clear) lock the list
// themselves, re-entering the lock when the caller already holds it. Element
// access (Items read and write, First) refuses a caller that did not lock the
// list: holding the lock means the calling thread itself acquired it, so
// another thread's lock never lets a caller through. The usual pattern:
//   list.Acquire(); try: for i < list.Count(): use list.GetItem(i); finally list.Release().
// IndexOf and Sort lock too, so they are safe from any thread; Count is a
// snapshot readable without the lock.
//
// Every change reaches the virtual Notify(Item, Action) with the element and
// what happened to it, while the lock is held: Add and Insert send cnAdded,
// Extract sends cnExtracted, Remove, Delete and Clear send cnRemoved (once per
// element, first to last), and a write of Items sends cnRemoved for the old
// element, then cnAdded for the new one. The other kinds are defined for
// subclasses and not sent here. A subclass that keeps resources per element
// through Notify (a reference per command, say) clears the list in its own
// destructor: by the time the base destructor runs, the override is gone.
//
// Interface elements: TInterfaceRef<I> holds one counted reference, so a
// TThreadList<TInterfaceRef<I>> (alias TInterfaceThreadList<I>) takes a
// reference for every stored element and drops it when the element leaves,
// whichever way it leaves (Delete, Remove, Clear, overwrite, destruction);
// Extract hands the list's reference to the caller.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "threading/synchronisation.h"
#include "utils/exceptions.h"

// What happened to an element, in this order.
enum TCollectionNotification : uint8_t {
  cnAdding = 0,
  cnAdded = 1,
  cnExtracting = 2,
  cnExtracted = 3,
  cnDeleting = 4,
  cnRemoved = 5,
};

ZVF_DECLARE_EXCEPTION(EThreadListException, Exception);

// ---------------------------------------------------------------------------
// One counted reference of a COM-shaped interface (AddRef/Release): taken on
// construction and copy, dropped on destruction. Compares by pointer.
template <class I>
class TInterfaceRef {
 public:
  TInterfaceRef() noexcept = default;
  TInterfaceRef(I* aInterface) noexcept : fInterface(aInterface) {  // NOLINT: takes its own reference
    if (fInterface != nullptr) fInterface->AddRef();
  }
  TInterfaceRef(const TInterfaceRef& aOther) noexcept : TInterfaceRef(aOther.fInterface) {}
  TInterfaceRef(TInterfaceRef&& aOther) noexcept : fInterface(std::exchange(aOther.fInterface, nullptr)) {}
  ~TInterfaceRef() { reset(); }
  TInterfaceRef& operator=(TInterfaceRef aOther) noexcept {
    std::swap(fInterface, aOther.fInterface);
    return *this;
  }
  void reset() noexcept {
    if (I* old = std::exchange(fInterface, nullptr)) old->Release();
  }
  I* get() const noexcept { return fInterface; }
  I* operator->() const noexcept { return fInterface; }
  explicit operator bool() const noexcept { return fInterface != nullptr; }
  friend bool operator==(const TInterfaceRef& a, const TInterfaceRef& b) noexcept { return a.fInterface == b.fInterface; }

 private:
  I* fInterface = nullptr;
};

// ---------------------------------------------------------------------------
// The list is itself the lock the analysis sees (its fLock inside).
template <class T>
class ZVF_CAPABILITY("mutex") TThreadList : public TObjectEx {
  ZVF_OBJECT("TThreadList", EThreadListException)
 public:
  TThreadList() : TThreadList(kClassName) {}
  ~TThreadList() override = default;

  void Acquire() ZVF_ACQUIRE() ZVF_NO_THREAD_SAFETY_ANALYSIS { fLock.Acquire(); }
  bool TryAcquire() ZVF_TRY_ACQUIRE(true) ZVF_NO_THREAD_SAFETY_ANALYSIS { return fLock.TryAcquire(); }
  void Release() ZVF_RELEASE() ZVF_NO_THREAD_SAFETY_ANALYSIS { fLock.Release(); }
  // For TLockGuard, std::lock_guard and std::unique_lock.
  void lock() ZVF_ACQUIRE() { Acquire(); }
  bool try_lock() ZVF_TRY_ACQUIRE(true) { return TryAcquire(); }
  void unlock() ZVF_RELEASE() { Release(); }

  // "<class name>.fLock", the name wait reports show for the lock.
  const std::u16string& LockName() const noexcept { return fLock.DebugName(); }

  // Number of elements: a snapshot; lock the list to keep it stable.
  int32_t Count() const noexcept { return fCount.load(std::memory_order_relaxed); }

  // Items[aIndex]; the caller must hold the lock.
  T GetItem(int32_t aIndex) const {
    if (!fLock.CallerAcquired()) RaiseError(std::string("ThreadList not locked"));
    CheckIndex(aIndex, fList.size());
    return fList[static_cast<size_t>(aIndex)];
  }
  T operator[](int32_t aIndex) const { return GetItem(aIndex); }
  // Replaces Items[aIndex]; the caller must hold the lock.
  void SetItem(int32_t aIndex, T aValue) {
    if (!fLock.CallerAcquired()) RaiseError(std::string("Threadlist not locked"));
    CheckIndex(aIndex, fList.size());
    T old = std::exchange(fList[static_cast<size_t>(aIndex)], aValue);
    Notify(old, cnRemoved);
    Notify(aValue, cnAdded);
  }
  // The first element; the caller must hold the lock.
  T First() const {
    if (!fLock.CallerAcquired()) RaiseError(std::string("ThreadList not locked"));
    CheckIndex(0, fList.size());
    return fList.front();
  }

  // Appends; returns the new index.
  int32_t Add(const T& aValue) {
    std::lock_guard<TCriticalSection> guard(fLock);
    fList.push_back(aValue);
    Changed();
    const int32_t index = static_cast<int32_t>(fList.size()) - 1;  // Notify may change the list
    Notify(aValue, cnAdded);
    return index;
  }
  // Inserts at Index (0..Count).
  void Insert(int32_t Index, const T& Value) {
    std::lock_guard<TCriticalSection> guard(fLock);
    CheckIndex(Index, fList.size() + 1);
    fList.insert(fList.begin() + Index, Value);
    Changed();
    Notify(Value, cnAdded);
  }
  // Takes the element at aIndex out of the list and returns it.
  T Extract(int32_t aIndex) {
    std::lock_guard<TCriticalSection> guard(fLock);
    T item = TakeAt(aIndex);
    Notify(item, cnExtracted);
    return item;
  }
  // Removes the first equal element; returns its former index, or -1 (and
  // no notification) when there is none.
  int32_t Remove(const T& aItem) {
    std::lock_guard<TCriticalSection> guard(fLock);
    const int32_t index = IndexOfLocked(aItem);
    if (index >= 0) {
      T item = TakeAt(index);
      Notify(item, cnRemoved);
    }
    return index;
  }
  void Delete(int32_t aIndex) {
    std::lock_guard<TCriticalSection> guard(fLock);
    T item = TakeAt(aIndex);
    Notify(item, cnRemoved);
  }
  // Removes every element (the list is empty before the first notification).
  void Clear() {
    std::lock_guard<TCriticalSection> guard(fLock);
    std::vector<T> items;
    items.swap(fList);
    Changed();
    for (const T& item : items) Notify(item, cnRemoved);
  }

  // Index of the first equal element, or -1.
  int32_t IndexOf(const T& aItem) const {
    std::lock_guard<TCriticalSection> guard(fLock);
    return IndexOfLocked(aItem);
  }
  // Sorts with aComparer(a, b): negative, zero or positive like a three-way compare.
  template <class Comparer>
  void Sort(Comparer aComparer) {
    std::lock_guard<TCriticalSection> guard(fLock);
    std::sort(fList.begin(), fList.end(), [&](const T& a, const T& b) { return aComparer(a, b) < 0; });
  }

 protected:
  // Subclasses pass their own class name; the lock is named "<name>.fLock".
  explicit TThreadList(std::string_view aClassName) : fLock(std::string(aClassName) + ".fLock") {}

  // Called with the lock held, after the change; does nothing here.
  virtual void Notify(const T& /*Item*/, TCollectionNotification /*Action*/) {}

 private:
  static void CheckIndex(int32_t aIndex, size_t aLimit) {
    if (aIndex < 0 || static_cast<size_t>(aIndex) >= aLimit) {
      throw EArgumentOutOfRangeException("Argument out of range");
    }
  }
  int32_t IndexOfLocked(const T& aItem) const {
    for (size_t i = 0; i < fList.size(); ++i) {
      if (fList[i] == aItem) return static_cast<int32_t>(i);
    }
    return -1;
  }
  T TakeAt(int32_t aIndex) {
    CheckIndex(aIndex, fList.size());
    T item = std::move(fList[static_cast<size_t>(aIndex)]);
    fList.erase(fList.begin() + aIndex);
    Changed();
    return item;
  }
  void Changed() noexcept { fCount.store(static_cast<int32_t>(fList.size()), std::memory_order_relaxed); }

  std::vector<T> fList;             // guarded by fLock; touched by any thread that holds it
  mutable TCriticalSection fLock;   // "<class name>.fLock"
  std::atomic<int32_t> fCount{0};   // fList's size, written under fLock, read by any thread
};

template <class I>
using TInterfaceThreadList = TThreadList<TInterfaceRef<I>>;
