/*
 * Tests TMethodRef, a comparable callable bound either to a member function and an object or to a
 * free function, and the lists that hold such references. TMethodList keeps them in adding order
 * with index access and range checks. TThreadSafeMethodList adds a re-entrant lock: GetItem,
 * SetItem and IndexOf refuse a caller that does not hold it, while Add, Remove and Delete take it
 * themselves. The concurrency test runs adders and removers against a reader that iterates under
 * std::lock_guard.
 */
#include "lists/methodlist.h"

#include <gtest/gtest.h>

#include "support/raised.h"
#include "support/lock_holder.h"

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using testsupport::MessageOf;
using testsupport::TLockHolder;

using TOnEvent = TMethodRef<void(int aEvent)>;

// Records each event it receives, negated for OnOther, so tests can see which method of which
// object a reference called.
class TRecorder {
 public:
  void OnEvent(int aEvent) { fSeen.push_back(aEvent); }
  void OnOther(int aEvent) { fSeen.push_back(-aEvent); }
  std::vector<int> fSeen;
};

// Puts TRecorder at a non-zero offset inside the object, so a derived
// pointer and its base pointer differ in value.
class TPadding {
 public:
  virtual ~TPadding() = default;
  int fPad = 0;
};
// TRecorder is the second base, placed after TPadding at a non-zero offset.
class TDerivedRecorder : public TPadding, public TRecorder {};

int gPlainCalls = 0;
void PlainHandler(int aEvent) { gPlainCalls += aEvent; }

TEST(TMethodRef, ComparesAsCodeAndObjectPair) {
  TRecorder a, b;
  // Of takes the method as a template argument and the object as a pointer.
  const TOnEvent aEvent = TOnEvent::Of<&TRecorder::OnEvent>(&a);
  EXPECT_EQ(aEvent, TOnEvent::Of<&TRecorder::OnEvent>(&a));
  EXPECT_NE(aEvent, TOnEvent::Of<&TRecorder::OnEvent>(&b));  // other object
  EXPECT_NE(aEvent, TOnEvent::Of<&TRecorder::OnOther>(&a));  // other method
  // A default TOnEvent is unassigned and equal to no bound reference.
  EXPECT_NE(aEvent, TOnEvent());
  EXPECT_EQ(TOnEvent::Of<&PlainHandler>(), TOnEvent::Of<&PlainHandler>());
  EXPECT_FALSE(TOnEvent().Assigned());
  EXPECT_TRUE(aEvent.Assigned());

  TDerivedRecorder derived;
  // Guards the premise: the two pointers must differ, or the next check proves nothing.
  ASSERT_NE(static_cast<void*>(&derived), static_cast<void*>(static_cast<TRecorder*>(&derived)));
  // Both calls bind the TRecorder subobject, so the implicitly converted derived pointer and the
  // explicit base pointer give equal references.
  EXPECT_EQ(TOnEvent::Of<&TRecorder::OnEvent>(&derived),
            TOnEvent::Of<&TRecorder::OnEvent>(static_cast<TRecorder*>(&derived)));
}

TEST(TMethodRef, CallsTheBoundObject) {
  TDerivedRecorder derived;
  TRecorder other;
  // Calling a reference forwards the argument to the bound object's method.
  TOnEvent::Of<&TRecorder::OnEvent>(&derived)(3);
  TOnEvent::Of<&TRecorder::OnOther>(&other)(4);
  // gPlainCalls is a global, so it is reset before the call it measures.
  gPlainCalls = 0;
  TOnEvent::Of<&PlainHandler>()(5);
  EXPECT_EQ(std::vector<int>({3}), derived.fSeen);
  EXPECT_EQ(std::vector<int>({-4}), other.fSeen);
  EXPECT_EQ(5, gPlainCalls);
}

class TMethodListTest : public ::testing::Test {
 protected:
  // Binds OnEvent to the given recorder; two calls with the same recorder give equal references.
  TOnEvent Ref(TRecorder& aRecorder) { return TOnEvent::Of<&TRecorder::OnEvent>(&aRecorder); }
  TRecorder fA, fB, fC;
  TMethodList<TOnEvent> fList;
};

TEST_F(TMethodListTest, AddRemoveAndIndexOf) {
  // Add returns the new index and accepts duplicates.
  EXPECT_EQ(0, fList.Add(Ref(fA)));
  EXPECT_EQ(1, fList.Add(Ref(fB)));
  EXPECT_EQ(2, fList.Add(Ref(fA)));
  EXPECT_EQ(3, fList.Count());
  EXPECT_EQ(1, fList.IndexOf(Ref(fB)));
  EXPECT_EQ(-1, fList.IndexOf(Ref(fC)));

  // Remove returns the index it removed, or -1 when no equal reference is present.
  EXPECT_EQ(-1, fList.Remove(Ref(fC)));
  EXPECT_EQ(3, fList.Count());
  EXPECT_EQ(0, fList.Remove(Ref(fA)));  // the first equal one only
  EXPECT_EQ(2, fList.Count());
  // Removing index 0 shifted the rest down: fB is now at 0 and the second fA at 1.
  EXPECT_EQ(Ref(fB), fList.GetItem(0));
  EXPECT_EQ(Ref(fA), fList.GetItem(1));

  fList.SetItem(1, Ref(fC));
  // After SetItem the list is fB, fC; deleting index 0 leaves only fC.
  fList.Delete(0);
  EXPECT_EQ(1, fList.Count());
  EXPECT_EQ(Ref(fC), fList.GetItem(0));
}

TEST_F(TMethodListTest, IndexOutsideTheListRaises) {
  fList.Add(Ref(fA));
  // Negative indices and indices at or past Count are refused by all three accessors.
  for (int32_t index : {-1, 1, 1000}) {
    EXPECT_THROW(fList.GetItem(index), EArgumentOutOfRangeException) << index;
    EXPECT_THROW(fList.SetItem(index, Ref(fB)), EArgumentOutOfRangeException) << index;
    EXPECT_THROW(fList.Delete(index), EArgumentOutOfRangeException) << index;
  }
  // The refused calls changed nothing.
  EXPECT_EQ(1, fList.Count());
  EXPECT_EQ(Ref(fA), fList.GetItem(0));
}

TEST_F(TMethodListTest, HandlersRunInOrderOfAdding) {
  fList.Add(Ref(fA));
  fList.Add(TOnEvent::Of<&TRecorder::OnOther>(&fA));
  fList.Add(Ref(fB));
  // Each handler gets i + 1, so the values show the call order: fA got 1 and -2, fB got 3.
  for (int32_t i = 0; i < fList.Count(); ++i) fList.GetItem(i)(i + 1);
  EXPECT_EQ(std::vector<int>({1, -2}), fA.fSeen);
  EXPECT_EQ(std::vector<int>({3}), fB.fSeen);
}

class TThreadSafeMethodListTest : public TMethodListTest {
 protected:
  TThreadSafeMethodList<TOnEvent> fSafe;
};

TEST_F(TThreadSafeMethodListTest, AccessRefusesACallerThatDidNotLock) {
  fSafe.Add(Ref(fA));
  // Each read must fail with the same message both when nobody holds the lock and while
  // TLockHolder holds it for someone else.
  auto expectRefused = [&] {
    for (auto call : std::vector<std::function<void()>>{[&] { fSafe.GetItem(0); },
                                                       [&] { fSafe.SetItem(0, Ref(fB)); },
                                                       [&] { fSafe.IndexOf(Ref(fA)); }}) {
      EXPECT_EQ("TThreadSafeMethodList not locked", MessageOf(call));
    }
  };
  expectRefused();
  {
    // The test's thread does not own the lock held here, so access stays refused.
    TLockHolder other([&] { fSafe.Acquire(); }, [&] { fSafe.Release(); });
    expectRefused();
  }
  // Refused through the base class too: the checks are overrides.
  TMethodList<TOnEvent>& base = fSafe;
  // The refusal is an EMethodListException.
  EXPECT_THROW(base.GetItem(0), EMethodListException);

  // The list meets the Lockable requirements, so lock_guard can hold it; once held, GetItem and
  // IndexOf work.
  std::lock_guard<TThreadSafeMethodList<TOnEvent>> guard(fSafe);
  EXPECT_EQ(Ref(fA), fSafe.GetItem(0));
  EXPECT_EQ(0, fSafe.IndexOf(Ref(fA)));
}

TEST_F(TThreadSafeMethodListTest, MutationsLockThemselves) {
  // Without the caller's lock: Remove locks before its own IndexOf check.
  EXPECT_EQ(0, fSafe.Add(Ref(fA)));
  EXPECT_EQ(1, fSafe.Add(Ref(fB)));
  EXPECT_EQ(0, fSafe.Remove(Ref(fA)));
  EXPECT_EQ(-1, fSafe.Remove(Ref(fC)));
  fSafe.Delete(0);
  EXPECT_EQ(0, fSafe.Count());

  // With it: the lock is re-entered and fully given back.
  fSafe.Acquire();
  fSafe.Add(Ref(fA));
  fSafe.Add(Ref(fB));
  // Remove re-enters the lock the caller holds; fB is at index 1.
  EXPECT_EQ(1, fSafe.Remove(Ref(fB)));
  fSafe.Release();
  bool entered = false;
  // Another thread gets the lock only if every nested acquire was released, so entered shows the
  // lock was fully given back.
  std::thread([&] {
    entered = fSafe.TryAcquire();
    if (entered) fSafe.Release();
  }).join();
  EXPECT_TRUE(entered);
}

TEST_F(TThreadSafeMethodListTest, HandlersAddedAndRemovedWhileOthersIterate) {
  TRecorder recorders[4];
  std::vector<std::thread> threads;
  for (TRecorder& recorder : recorders) {
    // Each adder removes exactly what it added, so the list must end empty.
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        fSafe.Add(Ref(recorder));
        fSafe.Remove(Ref(recorder));
      }
    });
  }
  std::thread reader([&] {
    for (int round = 0; round < 300; ++round) {
      // The reader holds the lock for a whole pass, so Count and GetItem agree while the adders
      // wait.
      std::lock_guard<TThreadSafeMethodList<TOnEvent>> guard(fSafe);
      for (int32_t i = 0; i < fSafe.Count(); ++i) EXPECT_TRUE(fSafe.GetItem(i).Assigned());
    }
  });
  for (auto& t : threads) t.join();
  reader.join();
  EXPECT_EQ(0, fSafe.Count());
}

}  // namespace
