/*
 * Maps case-folded face names to family numbers given out in first-seen order, through an
 * open-addressing table of slots over keys stored back to back in one byte buffer. FindOrAdd folds
 * the name into fCandidate, grows the table so it stays at most half full, then probes for it.
 * Sorted orders the numbers by comparing key bytes. Reset empties the keys and zeroes the slots
 * but keeps every buffer's capacity.
 */
#include "utils/enumfonts_families.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>

#include "platform/casefold.h"

namespace {

void AppendBigEndian(char16_t aUnit, std::string& aKey) {
  aKey.push_back(static_cast<char>(aUnit >> 8));
  aKey.push_back(static_cast<char>(aUnit & 0xFF));
}

}  // namespace

void TFamilyIndex::FoldedKey(std::u16string_view aText, std::string& aKey) {
  aKey.clear();
  const bool ascii = std::all_of(aText.begin(), aText.end(), [](char16_t c) { return c < 0x80; });
  if (!ascii) {
    for (const char16_t unit : platform::FoldCase(std::u16string(aText))) AppendBigEndian(unit, aKey);
    return;
  }
  // Nearly every name: the full rules map only a-z in ASCII.
  for (char16_t unit : aText) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    AppendBigEndian(unit, aKey);
  }
}

void TFamilyIndex::Reset() noexcept {
  fKeyBytes.clear();
  fKeys.clear();
  std::fill(fSlots.begin(), fSlots.end(), 0u);
}

TFamilyIndex::TFound TFamilyIndex::FindOrAdd(std::u16string_view aFaceName) {
  FoldedKey(aFaceName, fCandidate);
  // Grows before the new key would fill more than half the slots: with 64 slots, the 32nd key
  // still fits (32 * 2 = 64) and the 33rd doubles the table to 128.
  if ((fKeys.size() + 1) * 2 > fSlots.size()) Grow();
  const size_t slot = SlotOf(fCandidate);
  // SlotOf stops at a matching key or at an empty slot, so a filled slot means the name is already
  // known.
  if (fSlots[slot] != 0) return {fSlots[slot] - 1, false};
  // Offsets, sizes and numbers are 32-bit, and the number plus one must still fit a slot.
  if (fKeyBytes.size() + fCandidate.size() > std::numeric_limits<uint32_t>::max() ||
      fKeys.size() >= std::numeric_limits<uint32_t>::max() - 1) {
    throw std::length_error("TFamilyIndex: too many families");
  }
  const TKey key{static_cast<uint32_t>(fKeyBytes.size()), static_cast<uint32_t>(fCandidate.size()),
                 static_cast<uint32_t>(fKeys.size())};
  fKeys.push_back(key);
  try {
    fKeyBytes.append(fCandidate);
  } catch (...) {
    // The slot is not yet written, so popping the key leaves the index as it was.
    fKeys.pop_back();
    throw;
  }
  fSlots[slot] = key.family + 1;
  return {key.family, true};
}

const std::vector<uint32_t>& TFamilyIndex::Sorted() {
  fOrder.assign(fKeys.begin(), fKeys.end());
  // Keys are distinct, so the order is the same whatever the sort's own.
  std::sort(fOrder.begin(), fOrder.end(),
            [this](const TKey& aLeft, const TKey& aRight) { return KeyOf(aLeft) < KeyOf(aRight); });
  fSorted.clear();
  for (const TKey& key : fOrder) fSorted.push_back(key.family);
  return fSorted;
}

size_t TFamilyIndex::SlotOf(std::string_view aKey) const noexcept {
  const size_t mask = fSlots.size() - 1;
  size_t slot = std::hash<std::string_view>{}(aKey) & mask;
  while (fSlots[slot] != 0 && KeyOf(fKeys[fSlots[slot] - 1]) != aKey) slot = (slot + 1) & mask;
  return slot;
}

void TFamilyIndex::Grow() {
  size_t size = fSlots.empty() ? 64 : fSlots.size() * 2;
  while ((fKeys.size() + 1) * 2 > size) size *= 2;
  std::vector<uint32_t>(size, 0u).swap(fSlots);
  for (const TKey& key : fKeys) fSlots[SlotOf(KeyOf(key))] = key.family + 1;
}
