#include "utils/enumfonts.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "hashing/murmur.h"
#include "platform/casefold.h"

namespace {

// Face names that differ only in case name one family (GDI compares them so).
// The folding follows the full Unicode rules and no locale, so an ordinal
// comparison of the folded names orders families the same on every system and
// in every locale, which keeps the hash of an unchanged font set unchanged.
// ASCII names (nearly all) are folded here: the full rules map only a-z there.
void FoldInto(std::u16string_view aText, std::u16string& aOut) {
  const bool ascii = std::all_of(aText.begin(), aText.end(), [](char16_t c) { return c < 0x80; });
  if (!ascii) {
    aOut = platform::FoldCase(std::u16string(aText));
    return;
  }
  aOut.assign(aText);
  for (char16_t& c : aOut) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
}

uint32_t FontTypeOf(uint32_t aNtmFlags) noexcept {
  if (aNtmFlags & platform::kNtmPsOpenType) return 3;
  if (aNtmFlags & platform::kNtmTtOpenType) return 2;
  if (aNtmFlags & platform::kNtmType1) return 5;
  return 1;
}

// The fonts' names as the table's limits have them; names from the system
// are cut here as well, whatever the enumeration delivered.
std::u16string_view Cut(const std::u16string& aName, size_t aMax) noexcept {
  return std::u16string_view(aName.data(), platform::CutFontNameLength(aName, aMax));
}

}  // namespace

const std::u16string& TEnumFontsSubItem::GetFaceName() const { return fParent->FaceName(); }

const TEnumFontsSubItem& TEnumFontsItem::SubItem(size_t aIndex) const {
  if (aIndex >= fCount) throw std::out_of_range("TEnumFontsItem::SubItem");
  return fSubItems[aIndex];
}

size_t TEnumFontsItem::IndexOf(std::u16string_view aFullName, uint32_t aType) const noexcept {
  for (size_t i = 0; i < fCount; ++i) {
    if (fSubItems[i].fWinType == aType && fSubItems[i].fFullName == aFullName) return i;
  }
  return fCount;
}

const TEnumFontsSubItem* TEnumFontsItem::GetItem(std::u16string_view aFullName, uint32_t aType) const {
  const size_t index = IndexOf(aFullName, aType);
  return index < fCount ? &fSubItems[index] : nullptr;
}

bool TEnumFontsItem::AddFont(const platform::EnumeratedFont& aFont) {
  const std::u16string_view fullName = Cut(aFont.fullName, platform::kFullNameMax);
  const size_t index = IndexOf(fullName, aFont.fontType);
  const bool added = index == fCount;
  // A font left from an earlier refresh lends its names' storage.
  if (added && fCount == fSubItems.size()) fSubItems.emplace_back(this);
  TEnumFontsSubItem* sub = &fSubItems[index];
  if (added) {
    sub->fParent = this;
    sub->fFullName.assign(fullName);
    sub->fStyleName.assign(Cut(aFont.styleName, platform::kStyleNameMax));
    sub->fItalic = aFont.italic != 0;
    sub->fMono = false;
    sub->fSymbol = false;
    sub->fWeight = aFont.weight;
    sub->fWinType = aFont.fontType;
    sub->fFontType = FontTypeOf(aFont.ntmFlags);
    ++fCount;
  }
  sub->fSymbol = sub->fSymbol || aFont.charSet == platform::kSymbolCharSet;
  sub->fMono = sub->fMono || (aFont.pitchAndFamily & platform::kFixedPitch) != 0;
  return added;
}

void TEnumFontsItem::Reuse(std::u16string_view aFaceName, std::u16string_view aFoldedName) {
  fFaceName.assign(aFaceName);
  fFoldedName.assign(aFoldedName);
  fCount = 0;
}

TEnumFonts::TEnumFonts() : TEnumFonts(&platform::FontEnumerate, &platform::FontSetStamp) {}

TEnumFonts::TEnumFonts(TFontEnumerator aEnumerator, TFontSetStamp aStamp)
    : TCriticalSection("TEnumFonts"), fEnumerator(aEnumerator), fStamp(aStamp) {}

TEnumFonts::~TEnumFonts() = default;

void TEnumFonts::Clear() {
  fItems.clear();
  std::vector<std::unique_ptr<TEnumFontsItem>>().swap(fSpareFamilies);
  std::vector<uint32_t>().swap(fFamilyIndex);
  fLastFamily = nullptr;
  fStyleCount = 0;
  fHash = 0;
  fRefreshedStamp = 0;
}

void TEnumFonts::RetireFamilies() noexcept {
  // No allocation once the spares' vector has held as many families before;
  // if it cannot grow, the families are freed instead.
  for (auto& family : fItems) {
    try {
      fSpareFamilies.push_back(std::move(family));
    } catch (...) {
    }
  }
  fItems.clear();
  fLastFamily = nullptr;
}

void TEnumFonts::Refresh() {
  // The stamp is taken before the enumeration: a change made during it gives
  // another stamp next time.
  const uint64_t stamp = fStamp != nullptr ? fStamp() : 0;
  RetireFamilies();
  fStyleCount = 0;
  fHash = 0;
  fRefreshedStamp = 0;
  std::fill(fFamilyIndex.begin(), fFamilyIndex.end(), 0u);
  try {
    fEnumerator(&Collect, this);
  } catch (...) {
    RetireFamilies();
    throw;
  }
  fLastFamily = nullptr;
  std::sort(fItems.begin(), fItems.end(),
            [](const auto& aLeft, const auto& aRight) { return aLeft->fFoldedName < aRight->fFoldedName; });
  uint32_t hash = 0;
  for (const auto& family : fItems) {
    fStyleCount += static_cast<uint32_t>(family->Count());
    for (size_t i = 0; i < family->Count(); ++i) {
      const TEnumFontsSubItem& sub = family->fSubItems[i];
      hash = TMurmurHash2::HashString(sub.fFullName, hash);
      hash = TMurmurHash2::HashString(sub.fStyleName, hash);
    }
  }
  fHash = hash;
  fRefreshedStamp = stamp;
}

bool TEnumFonts::RefreshIfChanged() {
  if (fStamp != nullptr && fRefreshedStamp != 0) {
    const uint64_t stamp = fStamp();
    if (stamp != 0 && stamp == fRefreshedStamp) return false;
  }
  Refresh();
  return true;
}

void TEnumFonts::Collect(const platform::EnumeratedFont& aFont, void* aContext) {
  if (aFont.fontType != platform::kDeviceFontType && aFont.fontType != platform::kTrueTypeFontType) return;
  const std::u16string_view faceName = Cut(aFont.faceName, platform::kFaceNameMax);
  if (faceName.empty()) return;
  static_cast<TEnumFonts*>(aContext)->FamilyOf(faceName).AddFont(aFont);
}

TEnumFontsItem& TEnumFonts::FamilyOf(std::u16string_view aFaceName) {
  // The fonts of a family mostly come one after another, in one spelling.
  if (fLastFamily != nullptr && fLastFamily->fFaceName == aFaceName) return *fLastFamily;
  FoldInto(aFaceName, fFolded);
  if ((fItems.size() + 1) * 2 > fFamilyIndex.size()) GrowIndex();
  const size_t slot = IndexSlot(fFolded);
  if (fFamilyIndex[slot] != 0) {
    fLastFamily = fItems[fFamilyIndex[slot] - 1].get();
    return *fLastFamily;
  }
  std::unique_ptr<TEnumFontsItem> family;
  if (!fSpareFamilies.empty()) {
    family = std::move(fSpareFamilies.back());
    fSpareFamilies.pop_back();
    family->Reuse(aFaceName, fFolded);
  } else {
    family = std::make_unique<TEnumFontsItem>(std::u16string(aFaceName));
    family->fFoldedName = fFolded;
  }
  fItems.push_back(std::move(family));
  fFamilyIndex[slot] = static_cast<uint32_t>(fItems.size());
  fLastFamily = fItems.back().get();
  return *fLastFamily;
}

size_t TEnumFonts::IndexSlot(std::u16string_view aFolded) const {
  const size_t mask = fFamilyIndex.size() - 1;
  size_t slot = std::hash<std::u16string_view>{}(aFolded) & mask;
  while (fFamilyIndex[slot] != 0 && fItems[fFamilyIndex[slot] - 1]->fFoldedName != aFolded) slot = (slot + 1) & mask;
  return slot;
}

void TEnumFonts::GrowIndex() {
  size_t size = fFamilyIndex.empty() ? 64 : fFamilyIndex.size() * 2;
  while ((fItems.size() + 1) * 2 > size) size *= 2;
  fFamilyIndex.assign(size, 0u);
  for (size_t i = 0; i < fItems.size(); ++i) fFamilyIndex[IndexSlot(fItems[i]->fFoldedName)] = static_cast<uint32_t>(i + 1);
}
