#include "utils/enumfonts.h"

#include <map>

#include "hashing/murmur.h"
#include "platform/casefold.h"

namespace {

// Face names that differ only in case name one family (GDI compares them so).
// The folding follows the full Unicode rules and no locale, so an ordinal
// comparison of the folded names orders families the same on every system and
// in every locale, which keeps the hash of an unchanged font set unchanged.
std::u16string Folded(const std::u16string& aText) { return platform::FoldCase(aText); }

uint32_t FontTypeOf(uint32_t aNtmFlags) noexcept {
  if (aNtmFlags & platform::kNtmPsOpenType) return 3;
  if (aNtmFlags & platform::kNtmTtOpenType) return 2;
  if (aNtmFlags & platform::kNtmType1) return 5;
  return 1;
}

// The families of one enumeration, keyed by their folded face names.
using TFamilyMap = std::map<std::u16string, std::unique_ptr<TEnumFontsItem>>;

void CollectFont(const platform::EnumeratedFont& aFont, void* aContext) {
  if (aFont.fontType != platform::kDeviceFontType && aFont.fontType != platform::kTrueTypeFontType) return;
  // Names from the system are cut here as well: the table's limits hold
  // whatever the enumeration delivered.
  const std::u16string faceName = platform::CutFontName(aFont.faceName, platform::kFaceNameMax);
  if (faceName.empty()) return;
  auto& families = *static_cast<TFamilyMap*>(aContext);
  std::unique_ptr<TEnumFontsItem>& family = families[Folded(faceName)];
  if (!family) family = std::make_unique<TEnumFontsItem>(faceName);
  family->AddFont(aFont);
}

}  // namespace

const std::u16string& TEnumFontsSubItem::GetFaceName() const { return fParent->FaceName(); }

TEnumFontsSubItem* TEnumFontsItem::GetItem(const std::u16string& aFullName, uint32_t aType) const {
  for (const auto& sub : fSubItems) {
    if (sub->fWinType == aType && sub->fFullName == aFullName) return sub.get();
  }
  return nullptr;
}

bool TEnumFontsItem::AddFont(const platform::EnumeratedFont& aFont) {
  const std::u16string fullName = platform::CutFontName(aFont.fullName, platform::kFullNameMax);
  TEnumFontsSubItem* sub = GetItem(fullName, aFont.fontType);
  const bool added = sub == nullptr;
  if (added) {
    auto created = std::make_unique<TEnumFontsSubItem>(this);
    created->fFullName = fullName;
    created->fStyleName = platform::CutFontName(aFont.styleName, platform::kStyleNameMax);
    created->fItalic = aFont.italic != 0;
    created->fWeight = aFont.weight;
    created->fWinType = aFont.fontType;
    created->fFontType = FontTypeOf(aFont.ntmFlags);
    sub = created.get();
    fSubItems.push_back(std::move(created));
  }
  sub->fSymbol = sub->fSymbol || aFont.charSet == platform::kSymbolCharSet;
  sub->fMono = sub->fMono || (aFont.pitchAndFamily & platform::kFixedPitch) != 0;
  return added;
}

TEnumFonts::TEnumFonts() : TEnumFonts(&platform::FontEnumerate) {}

TEnumFonts::TEnumFonts(TFontEnumerator aEnumerator) : TCriticalSection("TEnumFonts"), fEnumerator(aEnumerator) {}

TEnumFonts::~TEnumFonts() = default;

void TEnumFonts::Clear() {
  fItems.clear();
  fStyleCount = 0;
}

void TEnumFonts::Refresh() {
  Clear();
  TFamilyMap families;
  fEnumerator(&CollectFont, &families);
  fItems.reserve(families.size());
  for (auto& [folded, family] : families) {
    fStyleCount += static_cast<uint32_t>(family->Count());
    fItems.push_back(std::move(family));
  }
}

uint32_t TEnumFonts::Hash() const {
  uint32_t hash = 0;
  for (const auto& family : fItems) {
    for (size_t i = 0; i < family->Count(); ++i) {
      const TEnumFontsSubItem& sub = family->SubItem(i);
      hash = TMurmurHash2::HashString(sub.fFullName, hash);
      hash = TMurmurHash2::HashString(sub.fStyleName, hash);
    }
  }
  return hash;
}
