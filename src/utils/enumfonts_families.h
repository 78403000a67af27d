// TFamilyIndex: the font families of one snapshot refresh by case-folded face
// name, numbered as they are first seen, and their order.
//
// Face names that differ only in case name one family (GDI compares them so).
// Families are ordered by an ordinal comparison of the folded names, code unit
// by code unit: the same on every system and in every locale, which keeps the
// hash of an unchanged font set unchanged. Each folded name is kept once, as
// its UTF-16 code units in big-endian byte order, all in one buffer: memcmp
// of two such keys orders them as the code units do, so the sort compares
// contiguous bytes instead of looping over code units behind two pointers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TFamilyIndex {
 public:
  struct TFound {
    uint32_t family;  // the family's number: 0 for the first name added, then 1, ...
    bool added;       // the name was new and got the next number
  };

  // Forgets every name; the storage stays for the next refresh.
  void Reset() noexcept;
  // The family whose folded name is aFaceName's, added as the next number
  // when there is none.
  TFound FindOrAdd(std::u16string_view aFaceName);
  size_t Count() const noexcept { return fKeys.size(); }
  // The family numbers in the order of their folded names. Valid until the
  // next Reset or FindOrAdd.
  const std::vector<uint32_t>& Sorted();

  // aText case-folded (the full Unicode upper-case mapping, no locale) as
  // big-endian UTF-16 bytes into aKey, its storage kept.
  static void FoldedKey(std::u16string_view aText, std::string& aKey);

 private:
  struct TKey {
    uint32_t offset;  // into fKeyBytes
    uint32_t size;    // in bytes
    uint32_t family;
  };
  std::string_view KeyOf(const TKey& aKey) const noexcept { return {fKeyBytes.data() + aKey.offset, aKey.size}; }
  // The slot of fSlots that holds the family keyed aKey, or the empty slot
  // where it belongs.
  size_t SlotOf(std::string_view aKey) const noexcept;
  void Grow();

  // The owner's lock (the snapshot) guards all of it; one thread at a time.
  std::string fKeyBytes;       // every family's key, one after another
  std::vector<TKey> fKeys;     // by family number
  std::vector<uint32_t> fSlots;  // open addressing: family number + 1, 0 for an empty slot
  std::string fCandidate;      // the key being looked up
  std::vector<TKey> fOrder;    // fKeys sorted, for Sorted
  std::vector<uint32_t> fSorted;
};
