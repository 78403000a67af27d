// TLinkedList<T>: an intrusive doubly linked list whose items know their list.
//
// Items derive from TLinkedListItem and are created with `new`. A list owns the
// items linked into it: destroying the list (or Clear) destroys them. Adding an
// item that is linked into another list moves it (and its ownership) here;
// Pop, Shift and Unlink hand the item back to the caller, who then owns it.
// Destroying an item unlinks it from its list first.
//
// GetItem remembers a cursor (position and item), so walking the list by
// increasing or decreasing index costs one step per call. Every insertion and
// removal invalidates the cursor.
//
// Not thread-safe: the owner guards a list and its items with its own lock.
#pragma once

#include <cstdint>
#include <type_traits>

#include "utils/exceptions.h"

ZVF_DECLARE_EXCEPTION(ELinkedListException, Exception);

class TCustomLinkedList;

class TLinkedListItem : public TObjectEx {
  ZVF_OBJECT("TLinkedListItem", ELinkedListException)
 public:
  TLinkedListItem() = default;
  // Unlinks the item from its list first.
  ~TLinkedListItem() override;

  // Takes the item out of its list; an item in no list stays as it is.
  void Unlink() noexcept;

  TLinkedListItem* Prev() const noexcept { return fPrev; }
  TLinkedListItem* Next() const noexcept { return fNext; }
  TCustomLinkedList* Parent() const noexcept { return fParent; }

 private:
  friend class TCustomLinkedList;
  TLinkedListItem* fPrev = nullptr;
  TLinkedListItem* fNext = nullptr;
  TCustomLinkedList* fParent = nullptr;
};

// The untyped list behind TLinkedList<T>; all linking happens here.
class TCustomLinkedList : public TObjectEx {
  ZVF_OBJECT("TCustomLinkedList", ELinkedListException)
 public:
  static constexpr uint32_t kNoCursor = 0xFFFFFFFFu;

  TCustomLinkedList() = default;
  // Destroys the items still linked.
  ~TCustomLinkedList() override;

  uint32_t Count() const noexcept { return fCount; }

  // Destroys the items from the first until the list is empty.
  void Clear();

 protected:
  void LinkLast(TLinkedListItem* aLink);
  void LinkFirst(TLinkedListItem* aLink);
  void LinkAfter(TLinkedListItem* aAfterLink, TLinkedListItem* aLink);
  TLinkedListItem* UnlinkLast() noexcept;
  TLinkedListItem* UnlinkFirst() noexcept;
  TLinkedListItem* ItemAt(uint32_t aIndex);

  TLinkedListItem* FirstItem() const noexcept { return fFirst; }
  TLinkedListItem* LastItem() const noexcept { return fLast; }

 private:
  friend class TLinkedListItem;
  // Takes aLink out of wherever it is and makes this list its parent.
  void Adopt(TLinkedListItem* aLink, const char* aOperation);

  uint32_t fCount = 0;
  TLinkedListItem* fFirst = nullptr;
  TLinkedListItem* fLast = nullptr;
  TLinkedListItem* fCurrent = nullptr;  // the item at fIndex while the cursor is valid
  uint32_t fIndex = kNoCursor;
};

template <class T>
class TLinkedList : public TCustomLinkedList {
  static_assert(std::is_base_of_v<TLinkedListItem, T>, "TLinkedList items derive from TLinkedListItem");
  ZVF_OBJECT("TLinkedList", ELinkedListException)
 public:
  TLinkedList() = default;

  // Append at the end (the list takes ownership).
  void Add(T* aLink) { LinkLast(aLink); }
  void Push(T* aLink) { LinkLast(aLink); }
  // Insert at the front.
  void Insert(T* aLink) { LinkFirst(aLink); }
  // Insert after aAfterLink, which must be an item of this list; at the front
  // when the list is empty or aAfterLink is null.
  void AddAfter(T* aAfterLink, T* aLink) { LinkAfter(aAfterLink, aLink); }

  // The last item, left in place; null when empty.
  T* Peek() const noexcept { return static_cast<T*>(LastItem()); }
  // Unlink and return the last / the first item (the caller owns it); null when empty.
  T* Pop() noexcept { return static_cast<T*>(UnlinkLast()); }
  T* Shift() noexcept { return static_cast<T*>(UnlinkFirst()); }

  // The item at aIndex (0 = first); an index not below Count raises.
  T* GetItem(uint32_t aIndex) { return static_cast<T*>(ItemAt(aIndex)); }
  T* operator[](uint32_t aIndex) { return GetItem(aIndex); }

  T* First() const noexcept { return static_cast<T*>(FirstItem()); }
  T* Last() const noexcept { return static_cast<T*>(LastItem()); }
  // The neighbours of an item of this list, null at either end.
  static T* NextOf(const T* aLink) noexcept { return static_cast<T*>(aLink->Next()); }
  static T* PrevOf(const T* aLink) noexcept { return static_cast<T*>(aLink->Prev()); }
};
