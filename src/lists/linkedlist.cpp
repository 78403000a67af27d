/*
 * Implements the linking of intrusive list items. Every insert goes through Adopt, which first
 * unlinks the item from whatever list holds it. Every removal goes through
 * TLinkedListItem::Unlink, which patches the neighbours and the parent's ends and count. Both
 * reset the parent's GetItem cursor, because an insertion or removal can shift the position it
 * remembers.
 */
#include "lists/linkedlist.h"

#include <string>

TLinkedListItem::~TLinkedListItem() { Unlink(); }

void TLinkedListItem::Unlink() noexcept {
  if (fPrev != nullptr) fPrev->fNext = fNext;
  if (fNext != nullptr) fNext->fPrev = fPrev;
  // Only an item with a parent changes a list's ends, count and cursor; an item in no list just
  // has its links cleared.
  if (TCustomLinkedList* list = fParent) {
    if (list->fFirst == this) list->fFirst = fNext;
    if (list->fLast == this) list->fLast = fPrev;
    --list->fCount;
    list->fIndex = TCustomLinkedList::kNoCursor;
    list->fCurrent = nullptr;
    fParent = nullptr;
  }
  fNext = nullptr;
  fPrev = nullptr;
}

// ---------------------------------------------------------------------------
TCustomLinkedList::~TCustomLinkedList() { Clear(); }

void TCustomLinkedList::Clear() {
  // Each destructor unlinks its item, so fFirst moves on every round.
  while (fFirst != nullptr) delete fFirst;
}

void TCustomLinkedList::Adopt(TLinkedListItem* aLink, const char* aOperation) {
  Assert(aLink != nullptr, "%s: No item given", aOperation);
  // Unlinking first keeps the old list's count and ends correct when an item moves between lists;
  // the caller raises fCount, not Adopt.
  aLink->Unlink();
  aLink->fParent = this;
  fIndex = kNoCursor;
  fCurrent = nullptr;
}

void TCustomLinkedList::LinkLast(TLinkedListItem* aLink) {
  Adopt(aLink, "Add");
  aLink->fPrev = fLast;
  aLink->fNext = nullptr;
  if (fLast != nullptr) fLast->fNext = aLink;
  if (fFirst == nullptr) fFirst = aLink;
  fLast = aLink;
  ++fCount;
}

void TCustomLinkedList::LinkFirst(TLinkedListItem* aLink) {
  Adopt(aLink, "Insert");
  aLink->fPrev = nullptr;
  aLink->fNext = fFirst;
  if (fFirst != nullptr) fFirst->fPrev = aLink;
  fFirst = aLink;
  if (fLast == nullptr) fLast = aLink;
  ++fCount;
}

void TCustomLinkedList::LinkAfter(TLinkedListItem* aAfterLink, TLinkedListItem* aLink) {
  if (fCount == 0 || aAfterLink == nullptr) {
    LinkFirst(aLink);
    return;
  }
  // Linking after a foreign item would splice this list into another one's
  // chain, and linking an item after itself would make it its own neighbour.
  if (aAfterLink->fParent != this) RaiseError(std::string("AddAfter: Item is not in this list"));
  if (aAfterLink == aLink) RaiseError(std::string("AddAfter: Cannot add an item after itself"));
  Adopt(aLink, "AddAfter");
  aLink->fNext = aAfterLink->fNext;
  aLink->fPrev = aAfterLink;
  if (aLink->fNext != nullptr) aLink->fNext->fPrev = aLink;
  aAfterLink->fNext = aLink;
  // Adding after the last item makes the new item the list's end.
  if (fLast == aAfterLink) fLast = aLink;
  ++fCount;
}

TLinkedListItem* TCustomLinkedList::UnlinkLast() noexcept {
  TLinkedListItem* item = fLast;
  if (item != nullptr) item->Unlink();
  return item;
}

TLinkedListItem* TCustomLinkedList::UnlinkFirst() noexcept {
  TLinkedListItem* item = fFirst;
  if (item != nullptr) item->Unlink();
  return item;
}

TLinkedListItem* TCustomLinkedList::ItemAt(uint32_t aIndex) {
  if (aIndex >= fCount) RaiseError("GetItem: List index out of bounds \"%d\"", aIndex);
  // The cursor restarts at the first item after any change; GetItem(5) followed by GetItem(6)
  // costs one step, and then GetItem(2) costs four steps back.
  if (fIndex == kNoCursor) {
    fIndex = 0;
    fCurrent = fFirst;
  }
  while (fIndex < aIndex) {
    fCurrent = fCurrent->fNext;
    ++fIndex;
  }
  while (fIndex > aIndex) {
    fCurrent = fCurrent->fPrev;
    --fIndex;
  }
  return fCurrent;
}
