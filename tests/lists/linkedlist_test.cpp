/*
 * Tests the intrusive TLinkedList, whose items derive from TLinkedListItem and carry their own
 * Parent, Next and Prev links. The list owns its items: Clear and its destructor delete them,
 * deleting an item unlinks it, and adding an item that is in another list moves it over. Values
 * walks a list checking the links both ways, every parent and Count, so each test that calls it
 * also checks these invariants. GetItem walks from a cursor that insertions and deletions
 * invalidate.
 */
#include "lists/linkedlist.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// An item that counts its own destruction in *fDestroyed when one is given, so tests can see which
// list freed it.
class TNamedItem : public TLinkedListItem {
 public:
  explicit TNamedItem(int aValue, int* aDestroyed = nullptr) : fValue(aValue), fDestroyed(aDestroyed) {}
  ~TNamedItem() override {
    if (fDestroyed != nullptr) ++*fDestroyed;
  }
  int fValue;
  int* fDestroyed;
};

using TNamedList = TLinkedList<TNamedItem>;

// The values front to back, after checking every link both ways, every
// parent and the count.
std::vector<int> Values(const TNamedList& aList) {
  std::vector<int> values;
  const TNamedItem* prev = nullptr;
  // The static NextOf keeps the walk typed as TNamedItem.
  for (const TNamedItem* item = aList.First(); item != nullptr; item = TNamedList::NextOf(item)) {
    EXPECT_EQ(&aList, item->Parent());
    EXPECT_EQ(prev, item->Prev());
    values.push_back(item->fValue);
    prev = item;
  }
  // After the loop prev is the last item reached, which must be the list's Last, or null for an
  // empty list.
  EXPECT_EQ(prev, aList.Last());
  EXPECT_EQ(values.size(), aList.Count());
  return values;
}

using V = std::vector<int>;

TEST(TLinkedList, AddPushAndInsertPlaceAtTheEnds) {
  TNamedList list;
  auto* first = new TNamedItem(1);
  list.Insert(first);  // into an empty list: both first and last
  EXPECT_EQ(first, list.First());
  EXPECT_EQ(first, list.Last());
  // Add and Push both append at the end, while Insert puts the item at the front, giving 0, 1, 2,
  // 3.
  list.Add(new TNamedItem(2));
  list.Push(new TNamedItem(3));
  list.Insert(new TNamedItem(0));
  EXPECT_EQ(V({0, 1, 2, 3}), Values(list));
}

TEST(TLinkedList, PopShiftAndPeekOnEmptyReturnNull) {
  TNamedList list;
  EXPECT_EQ(nullptr, list.Peek());
  EXPECT_EQ(nullptr, list.Pop());
  EXPECT_EQ(nullptr, list.Shift());
  EXPECT_EQ(0u, list.Count());
}

TEST(TLinkedList, PopAndShiftHandItemsBackUnlinked) {
  TNamedList list;
  for (int i = 1; i <= 3; ++i) list.Add(new TNamedItem(i));
  // Peek returns the last item without removing it, as the count stays 3.
  EXPECT_EQ(3, list.Peek()->fValue);
  EXPECT_EQ(3u, list.Count());

  // Pop takes from the end and Shift from the front; the unique_ptrs own the items because the
  // list no longer does.
  std::unique_ptr<TNamedItem> last(list.Pop());
  std::unique_ptr<TNamedItem> first(list.Shift());
  EXPECT_EQ(3, last->fValue);
  EXPECT_EQ(1, first->fValue);
  for (TNamedItem* item : {last.get(), first.get()}) {
    EXPECT_EQ(nullptr, item->Parent());
    EXPECT_EQ(nullptr, item->Next());
    EXPECT_EQ(nullptr, item->Prev());
  }
  EXPECT_EQ(V({2}), Values(list));
}

TEST(TLinkedList, AddAfterLinksInPlace) {
  TNamedList list;
  auto* a = new TNamedItem(1);
  list.AddAfter(nullptr, a);  // empty list: at the front
  auto* c = new TNamedItem(3);
  list.AddAfter(a, c);  // after the last: becomes last
  EXPECT_EQ(c, list.Last());
  list.AddAfter(a, new TNamedItem(2));  // in the middle
  list.AddAfter(nullptr, new TNamedItem(0));  // no anchor: at the front
  EXPECT_EQ(V({0, 1, 2, 3}), Values(list));

  list.AddAfter(c, a);  // an item of this list moves behind the anchor
  EXPECT_EQ(V({0, 2, 3, 1}), Values(list));
  EXPECT_EQ(a, list.Last());
}

TEST(TLinkedList, AddAfterRefusesAForeignOrTheSameAnchor) {
  TNamedList list, other;
  auto* mine = new TNamedItem(1);
  auto* foreign = new TNamedItem(9);
  list.Add(mine);
  other.Add(foreign);
  auto* loose = new TNamedItem(5);
  // Both calls throw before changing anything: the lists keep their items and loose stays unowned,
  // so the test deletes it itself.
  EXPECT_THROW(list.AddAfter(foreign, loose), ELinkedListException);
  EXPECT_THROW(list.AddAfter(mine, mine), ELinkedListException);
  EXPECT_EQ(V({1}), Values(list));
  EXPECT_EQ(V({9}), Values(other));
  EXPECT_EQ(nullptr, loose->Parent());
  delete loose;
}

TEST(TLinkedList, AddingAnItemOfAnotherListMovesIt) {
  int destroyed = 0;
  auto other = std::make_unique<TNamedList>();
  for (int i = 1; i <= 3; ++i) other->Add(new TNamedItem(i, &destroyed));
  TNamedList list;
  // Index 1 is the middle item, value 2.
  TNamedItem* middle = other->GetItem(1);

  list.Add(middle);
  EXPECT_EQ(V({1, 3}), Values(*other));
  EXPECT_EQ(V({2}), Values(list));
  // Insert of another list's item also takes it out of that list first.
  list.Insert(other->First());
  EXPECT_EQ(V({3}), Values(*other));
  EXPECT_EQ(V({1, 2}), Values(list));

  // Ownership moved with the items: the other list frees only its own.
  other.reset();
  // Only item 3 was still in other when it was destroyed.
  EXPECT_EQ(1, destroyed);
  EXPECT_EQ(V({1, 2}), Values(list));
}

TEST(TLinkedList, DestroyingAnItemUnlinksIt) {
  TNamedList list;
  for (int i = 0; i < 5; ++i) list.Add(new TNamedItem(i));
  EXPECT_EQ(3, list.GetItem(3)->fValue);  // leaves the cursor at 3

  // Deleting through the item pointer unlinks it from the list, which keeps the neighbours and the
  // count right.
  delete list.GetItem(2);  // middle
  EXPECT_EQ(V({0, 1, 3, 4}), Values(list));
  EXPECT_EQ(3, list.GetItem(2)->fValue);  // the cursor was invalidated, not stale
  delete list.First();
  delete list.Last();
  EXPECT_EQ(V({1, 3}), Values(list));
  delete list.First();
  delete list.First();
  EXPECT_EQ(V({}), Values(list));
  EXPECT_EQ(nullptr, list.First());
  EXPECT_EQ(nullptr, list.Last());
}

TEST(TLinkedList, UnlinkingAFreeItemChangesNothing) {
  // A stack item in no list: Unlink leaves it parentless and does nothing else.
  TNamedItem item(1);
  item.Unlink();
  EXPECT_EQ(nullptr, item.Parent());
}

TEST(TLinkedList, GetItemWalksFromTheCursor) {
  TNamedList list;
  for (int i = 0; i < 6; ++i) list.Add(new TNamedItem(i * 10));
  // Forward, backward, jumps and repeats all land on the right item.
  for (uint32_t index : {0u, 1u, 2u, 5u, 5u, 4u, 0u, 3u, 1u}) {
    EXPECT_EQ(static_cast<int>(index) * 10, list[index]->fValue) << index;
  }
  // Insertions invalidate the cursor.
  EXPECT_EQ(30, list.GetItem(3)->fValue);
  list.Insert(new TNamedItem(-10));
  // Insert at the front shifts everything, so index 3 now holds the old index 2 value, 20; a stale
  // cursor would still give 30.
  EXPECT_EQ(20, list.GetItem(3)->fValue);
  list.AddAfter(list.First(), new TNamedItem(-5));
  // AddAfter the first item shifts again, so index 3 now holds 10.
  EXPECT_EQ(10, list.GetItem(3)->fValue);
}

TEST(TLinkedList, GetItemOutOfBoundsRaises) {
  TNamedList list;
  struct Case {
    uint32_t count;
    uint32_t index;
    const char* message;
  };
  // The message quotes the index in decimal, so 0xFFFFFFFF appears as 4294967295.
  const Case cases[] = {
      {0, 0, "GetItem: List index out of bounds \"0\""},
      {3, 3, "GetItem: List index out of bounds \"3\""},
      {3, 0xFFFFFFFFu, "GetItem: List index out of bounds \"4294967295\""},
  };
  for (const Case& c : cases) {
    // Clear frees the previous case's items so each case starts with exactly count items.
    list.Clear();
    for (uint32_t i = 0; i < c.count; ++i) list.Add(new TNamedItem(0));
    try {
      list.GetItem(c.index);
      // Reached only if GetItem returned instead of throwing.
      ADD_FAILURE() << "no exception for " << c.index;
    } catch (const ELinkedListException& e) {
      EXPECT_EQ(c.message, e.Message());
    }
  }
}

TEST(TLinkedList, ClearAndDestructionFreeTheItems) {
  int destroyed = 0;
  {
    TNamedList list;
    for (int i = 0; i < 4; ++i) list.Add(new TNamedItem(i, &destroyed));
    list.Clear();
    // Clear deleted all four items and the list stays usable; its destructor frees the three added
    // afterwards.
    EXPECT_EQ(4, destroyed);
    EXPECT_EQ(V({}), Values(list));
    for (int i = 0; i < 3; ++i) list.Add(new TNamedItem(i, &destroyed));
  }
  // 4 freed by Clear plus 3 by the destructor.
  EXPECT_EQ(7, destroyed);
}

TEST(TLinkedList, AddingNoItemIsAnAssertion) {
  TNamedList list;
  // A null item raises EAssertionException and the count stays 0.
  EXPECT_THROW(list.Add(nullptr), EAssertionException);
  EXPECT_THROW(list.Insert(nullptr), EAssertionException);
  EXPECT_EQ(0u, list.Count());
}

}  // namespace
