/*
 * Tests TThreadList, a list guarded by a named re-entrant lock: GetItem, First and SetItem refuse
 * a caller that does not hold the lock, while Add, Insert, Remove, Extract, Delete and Clear take
 * it themselves. Subclasses can override Notify to see elements arrive and leave, and
 * TInterfaceThreadList holds one reference per stored interface element. The remaining tests cover
 * range checks, IndexOf and Sort, lock naming, and concurrent writers with a reader that holds the
 * lock.
 */
#include "lists/threadlist.h"

#include <gtest/gtest.h>

#include "support/raised.h"
#include "support/lock_holder.h"

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "utils/iobjectex.h"

namespace {

using testsupport::MessageOf;
using testsupport::TLockHolder;

using TIntList = TThreadList<int>;

TEST(TThreadList, ElementAccessRefusesACallerThatDidNotLock) {
  TIntList list;
  list.Add(1);
  auto expectRefused = [&] {
    EXPECT_EQ("ThreadList not locked", MessageOf([&] { list.GetItem(0); }));
    EXPECT_EQ("ThreadList not locked", MessageOf([&] { list.First(); }));
    EXPECT_EQ("Threadlist not locked", MessageOf([&] { list.SetItem(0, 2); }));
    // The refusal is an EThreadListException.
    EXPECT_THROW(list.GetItem(0), EThreadListException);
  };
  expectRefused();  // nobody holds the lock
  {
    TLockHolder other([&] { list.Acquire(); }, [&] { list.Release(); });
    expectRefused();  // another thread's lock lets nobody else through
  }
  // With the lock held, SetItem, GetItem and First all work.
  std::lock_guard<TIntList> guard(list);
  list.SetItem(0, 2);
  EXPECT_EQ(2, list.GetItem(0));
  EXPECT_EQ(2, list.First());
}

TEST(TThreadList, IndexOutsideTheListRaisesOutOfRange) {
  TIntList list;
  std::lock_guard<TIntList> guard(list);
  // First on an empty list is an out-of-range error, not a default value.
  EXPECT_THROW(list.First(), EArgumentOutOfRangeException);
  list.Add(7);
  // With one element only index 0 is valid; -1 and Count are refused.
  for (int32_t index : {-1, 1}) {
    EXPECT_THROW(list.GetItem(index), EArgumentOutOfRangeException) << index;
    EXPECT_THROW(list.SetItem(index, 0), EArgumentOutOfRangeException) << index;
    EXPECT_THROW(list.Extract(index), EArgumentOutOfRangeException) << index;
    EXPECT_THROW(list.Delete(index), EArgumentOutOfRangeException) << index;
  }
  // Insert accepts indices 0 to Count, one more than the element accessors, so with Count 1, index
  // 2 is refused.
  EXPECT_THROW(list.Insert(2, 0), EArgumentOutOfRangeException);
  EXPECT_THROW(list.Insert(-1, 0), EArgumentOutOfRangeException);
  list.Insert(1, 8);  // at Count: appends
  EXPECT_EQ(2, list.Count());
  EXPECT_EQ(8, list.GetItem(1));
}

TEST(TThreadList, MutationsReenterTheCallersLock) {
  TIntList list;
  // The caller locks first; each mutator then takes the same lock again and must give it back.
  list.Acquire();
  EXPECT_EQ(0, list.Add(5));
  list.Insert(0, 4);
  // After Insert(0, 4) the list is 4, 5, so 5 is at index 1.
  EXPECT_EQ(1, list.IndexOf(5));
  EXPECT_EQ(1, list.Remove(5));
  list.Add(6);
  // The list is 4, 6 here: Extract returns 4 and Delete then drops 6.
  EXPECT_EQ(4, list.Extract(0));
  list.Delete(0);
  list.Add(7);
  list.Clear();
  EXPECT_EQ(0, list.Count());
  list.Release();
  // Every self-locking call released what it took: another thread gets in.
  bool entered = false;
  std::thread([&] {
    entered = list.TryAcquire();
    if (entered) list.Release();
  }).join();
  EXPECT_TRUE(entered);
}

class TViewRequestList : public TThreadList<int> {
  // ZVF_OBJECT provides the kClassName that the constructor hands to TThreadList, which names the
  // lock after this class.
  ZVF_OBJECT("TViewRequestList", EThreadListException)
 public:
  TViewRequestList() : TThreadList(kClassName) {}
};

TEST(TThreadList, LockIsNamedAfterTheClass) {
  // LockName is the class name followed by .fLock; without a name it is TThreadList.
  EXPECT_EQ(u"TThreadList.fLock", TIntList().LockName());
  EXPECT_EQ(u"TViewRequestList.fLock", TViewRequestList().LockName());
}

// Records every notification as "<kind>:<item>".
class TRecordingList : public TThreadList<int> {
 public:
  std::vector<std::string> fEvents;

 protected:
  void Notify(const int& Item, TCollectionNotification Action) override {
    // kNames is indexed by TCollectionNotification, whose values 0 to 5 the next test pins.
    static const char* const kNames[] = {"adding", "added", "extracting", "extracted", "deleting", "removed"};
    fEvents.push_back(std::string(kNames[Action]) + ":" + std::to_string(Item));
  }
};

TEST(TThreadList, NotificationKindsAndOrder) {
  // TRecordingList's kNames depends on these values.
  EXPECT_EQ(0, cnAdding);
  EXPECT_EQ(1, cnAdded);
  EXPECT_EQ(2, cnExtracting);
  EXPECT_EQ(3, cnExtracted);
  EXPECT_EQ(4, cnDeleting);
  EXPECT_EQ(5, cnRemoved);

  TRecordingList list;
  list.Add(1);
  list.Add(2);
  list.Insert(0, 3);  // 3 1 2
  EXPECT_EQ(1, list.Extract(1));  // 3 2
  EXPECT_EQ(-1, list.Remove(42));  // absent: no notification
  EXPECT_EQ(1, list.Remove(2));  // 3
  list.Add(4);
  list.Add(5);  // 3 4 5
  list.Delete(0);  // 4 5
  {
    std::lock_guard<TRecordingList> guard(list);
    list.SetItem(0, 6);  // 6 5
  }
  list.Clear();
  // Only the completed kinds appear, never adding, extracting or deleting: Remove and Delete
  // report removed, Extract reports extracted, SetItem reports removed for the old value and then
  // added for the new one, and Clear reports front to back.
  const std::vector<std::string> expected = {
      "added:1",   "added:2",   "added:3",   "extracted:1", "removed:2", "added:4", "added:5",
      "removed:3", "removed:4", "added:6",   "removed:6",   "removed:5"};
  EXPECT_EQ(expected, list.fEvents);
  EXPECT_EQ(0, list.Count());
}

TEST(TThreadList, IndexOfAndSort) {
  TIntList list;
  for (int v : {5, 3, 9, 3, 1}) list.Add(v);
  EXPECT_EQ(1, list.IndexOf(3));
  EXPECT_EQ(-1, list.IndexOf(4));
  // Sort takes a three-way comparer that returns an int, negative, zero or positive.
  list.Sort([](int a, int b) { return a - b; });
  // Reading the elements needs the lock; IndexOf and Sort above did not.
  std::lock_guard<TIntList> guard(list);
  std::vector<int> sorted;
  for (int32_t i = 0; i < list.Count(); ++i) sorted.push_back(list.GetItem(i));
  EXPECT_EQ(std::vector<int>({1, 3, 3, 5, 9}), sorted);
}

// A counted object handed out as an interface.
class THandler : public TIObjectEx {};

TEST(TThreadList, InterfaceElementsHoldOneReferenceWhileStored) {
  // Stack objects, so their counts can be read directly and must all end at 0.
  THandler a, b, c;
  {
    TInterfaceThreadList<IInterface> list;
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    // The same pointer added twice is two elements and two references.
    EXPECT_EQ(2, a.RefCount());
    EXPECT_EQ(1, b.RefCount());

    // Remove drops the first equal element, at index 0, and its reference.
    EXPECT_EQ(0, list.Remove(&a));
    EXPECT_EQ(1, a.RefCount());
    {
      std::lock_guard<TInterfaceThreadList<IInterface>> guard(list);
      // GetItem returns a smart reference whose get() is the stored pointer.
      EXPECT_EQ(&b, list.GetItem(0).get());
      list.SetItem(0, &c);  // the old element's reference goes, the new one's comes
    }
    EXPECT_EQ(0, b.RefCount());
    EXPECT_EQ(1, c.RefCount());

    TInterfaceRef<IInterface> extracted = list.Extract(1);  // the list's reference moves out
    EXPECT_EQ(&a, extracted.get());
    EXPECT_EQ(1, a.RefCount());
    extracted.reset();
    EXPECT_EQ(0, a.RefCount());

    // The list is c, b after this Add, so Delete(1) drops b and its reference.
    list.Add(&b);
    list.Delete(1);
    EXPECT_EQ(0, b.RefCount());
    list.Add(&a);
    list.Add(&b);
  }
  // Destroying the list dropped what it still held.
  EXPECT_EQ(0, a.RefCount());
  EXPECT_EQ(0, b.RefCount());
  EXPECT_EQ(0, c.RefCount());
}

// The same bookkeeping through Notify, for element types that are plain
// pointers to counted objects.
class TCountedPointerList : public TThreadList<THandler*> {
 public:
  ~TCountedPointerList() override { Clear(); }  // the override is gone in the base destructor

 protected:
  void Notify(THandler* const& Item, TCollectionNotification Action) override {
    // Takes a reference once an element is in, and drops it when the element leaves by extraction
    // or removal.
    if (Action == cnAdded) Item->_AddRef();
    if (Action == cnExtracted || Action == cnRemoved) Item->_Release();
  }
};

TEST(TThreadList, SubclassKeepsReferencesThroughNotify) {
  THandler a, b;
  {
    TCountedPointerList list;
    list.Add(&a);
    list.Add(&b);
    // b added twice holds two references; Remove gives one back.
    list.Add(&b);
    EXPECT_EQ(1, a.RefCount());
    EXPECT_EQ(2, b.RefCount());
    list.Remove(&b);
    EXPECT_EQ(1, b.RefCount());
  }
  // The destructor's Clear released the references that were left.
  EXPECT_EQ(0, a.RefCount());
  EXPECT_EQ(0, b.RefCount());
}

TEST(TThreadList, ConcurrentWritersAndLockedReaders) {
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 500;
  TIntList list;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        list.Add(w * kPerWriter + i);
        // Every third value, i = 0, 3, 6 and so on, is removed right after it is added.
        if (i % 3 == 0) list.Remove(w * kPerWriter + i);
      }
    });
  }
  std::thread reader([&] {
    for (int round = 0; round < 200; ++round) {
      std::lock_guard<TIntList> guard(list);
      long long sum = 0;
      // Every stored value is non-negative, so the sum stays at least 0 whatever state the reader
      // sees.
      for (int32_t i = 0; i < list.Count(); ++i) sum += list.GetItem(i);
      EXPECT_GE(sum, 0);
    }
  });
  for (int round = 0; round < 200; ++round) EXPECT_GE(list.Count(), 0);  // no lock needed
  for (auto& t : threads) t.join();
  reader.join();
  // Each writer keeps kPerWriter minus its 167 removed values (502 / 3 = 167), so 500 - 167 = 333
  // each and 4 * 333 = 1332 in all.
  EXPECT_EQ(kWriters * (kPerWriter - (kPerWriter + 2) / 3), list.Count());
}

}  // namespace
