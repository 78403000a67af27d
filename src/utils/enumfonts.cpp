#include "utils/enumfonts.h"

#include <algorithm>
#include <stdexcept>

#include "hashing/murmur.h"

namespace {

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

void TEnumFontsItem::Reuse(std::u16string_view aFaceName) {
  fFaceName.assign(aFaceName);
  fCount = 0;
}

TEnumFonts::TEnumFonts() : TEnumFonts(&platform::FontEnumerate, &platform::FontSetStamp) {}

TEnumFonts::TEnumFonts(TFontEnumerator aEnumerator, TFontSetStamp aStamp)
    : TCriticalSection("TEnumFonts"), fEnumerator(aEnumerator), fStamp(aStamp) {}

TEnumFonts::~TEnumFonts() = default;

void TEnumFonts::Clear() {
  fItems.clear();
  std::vector<std::unique_ptr<TEnumFontsItem>>().swap(fSpareFamilies);
  std::vector<std::unique_ptr<TEnumFontsItem>>().swap(fSortedItems);
  RawByteString().swap(fSerialized);
  fFamilies = TFamilyIndex();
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
  Rebuild(fStamp != nullptr ? fStamp() : 0);
}

void TEnumFonts::Rebuild(uint64_t aStamp) {
  RetireFamilies();
  fStyleCount = 0;
  fHash = 0;
  fRefreshedStamp = 0;
  fFamilies.Reset();
  try {
    fEnumerator(&Collect, this, aStamp);
    fLastFamily = nullptr;
    SortFamilies();
  } catch (...) {
    RetireFamilies();
    throw;
  }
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
  fRefreshedStamp = aStamp;
}

bool TEnumFonts::RefreshIfChanged() {
  // One stamp serves the check, the refresh and the platform's own
  // bring-up-to-date before it lists the fonts.
  const uint64_t stamp = fStamp != nullptr ? fStamp() : 0;
  if (stamp != 0 && stamp == fRefreshedStamp) return false;
  Rebuild(stamp);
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
  const TFamilyIndex::TFound found = fFamilies.FindOrAdd(aFaceName);
  if (found.added) {
    // Numbered as it is pushed. Should anything here throw, the refresh ends
    // and the next one starts the index afresh.
    std::unique_ptr<TEnumFontsItem> family;
    if (!fSpareFamilies.empty()) {
      family = std::move(fSpareFamilies.back());
      fSpareFamilies.pop_back();
      family->Reuse(aFaceName);
    } else {
      family = std::make_unique<TEnumFontsItem>(std::u16string(aFaceName));
    }
    fItems.push_back(std::move(family));
  }
  fLastFamily = fItems[found.family].get();
  return *fLastFamily;
}

void TEnumFonts::SortFamilies() {
  const std::vector<uint32_t>& order = fFamilies.Sorted();
  fSortedItems.clear();
  fSortedItems.reserve(fItems.size());  // nothing below throws: no family is left half moved
  for (const uint32_t family : order) fSortedItems.push_back(std::move(fItems[family]));
  fItems.swap(fSortedItems);
  fSortedItems.clear();
}
