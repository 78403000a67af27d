// TEnumFonts: a snapshot of every font the user's session can enumerate,
// grouped by family, with a cheap hash to notice changes and the table the
// font status monitor sends to the service ("LFLS").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts.h"
#include "threading/synchronisation.h"
#include "utils/enumfonts_families.h"
#include "utils/readerwriter.h"

class TEnumFontsItem;

// One font of a family.
struct TEnumFontsSubItem {
  explicit TEnumFontsSubItem(const TEnumFontsItem* aParent) : fParent(aParent) {}
  const std::u16string& GetFaceName() const;

  const TEnumFontsItem* fParent;  // its family, which owns it
  std::u16string fFullName;       // at most 63 code units
  std::u16string fStyleName;      // at most 31 code units
  bool fItalic = false;
  bool fMono = false;    // fixed pitch under any of its character sets
  bool fSymbol = false;  // enumerated under the symbol character set
  int32_t fWeight = 400;
  uint32_t fFontType = 1;  // 3 PostScript OpenType, 2 TrueType OpenType, 5 Type 1, 1 other
  uint32_t fWinType = 0;   // platform::kDeviceFontType or kTrueTypeFontType
};

// One family: its fonts in enumeration order.
class TEnumFontsItem {
 public:
  explicit TEnumFontsItem(std::u16string aFaceName) : fFaceName(std::move(aFaceName)) {}
  TEnumFontsItem(const TEnumFontsItem&) = delete;
  TEnumFontsItem& operator=(const TEnumFontsItem&) = delete;

  const std::u16string& FaceName() const noexcept { return fFaceName; }
  size_t Count() const noexcept { return fCount; }
  const TEnumFontsSubItem& SubItem(size_t aIndex) const;
  // The font with exactly (case-sensitively) this full name and font type, or
  // null. Valid until the next AddFont.
  const TEnumFontsSubItem* GetItem(std::u16string_view aFullName, uint32_t aType) const;
  // Adds aFont (device or TrueType only) or merges it into the font of the
  // same full name and type: its symbol and fixed-pitch flags are or-ed in,
  // so a font enumerated under several character sets is listed once.
  // True when a new font was added.
  bool AddFont(const platform::EnumeratedFont& aFont);

 private:
  friend class TEnumFonts;
  // Makes this an empty family of another name, for the next refresh; the
  // names keep their storage.
  void Reuse(std::u16string_view aFaceName);
  // The index of the font GetItem finds; Count() when there is none.
  size_t IndexOf(std::u16string_view aFullName, uint32_t aType) const noexcept;

  std::u16string fFaceName;  // at most 31 code units
  // The first fCount are the family's fonts; the ones after them are left
  // from an earlier refresh and only keep their names' storage.
  std::vector<TEnumFontsSubItem> fSubItems;
  size_t fCount = 0;
};

// Where the fonts come from: the platform's enumeration, or a test's. aStamp
// is the stamp the refresh took just before (0: none; see
// platform::FontEnumerate).
using TFontEnumerator = void (*)(platform::FontVisitor aVisitor, void* aContext, uint64_t aStamp);
// What says the enumeration's fonts cannot have changed (see
// platform::FontSetStamp); null or 0: unknown.
using TFontSetStamp = uint64_t (*)();

// The object is its own lock; every user holds it around Refresh, Hash,
// SerializeSnapshot and every reading of the families.
class TEnumFonts : public TCriticalSection {
 public:
  // The platform's enumeration and stamp.
  TEnumFonts();
  explicit TEnumFonts(TFontEnumerator aEnumerator, TFontSetStamp aStamp = nullptr);
  ~TEnumFonts() override;

  // Frees every family.
  void Clear() ZVF_REQUIRES(this);
  // Rebuilds the snapshot from a fresh enumeration. Families are ordered by
  // their face names compared case-insensitively; face names that differ only
  // in case are one family (under the first spelling enumerated); a family
  // without device or TrueType fonts is left out. The families and names of
  // the last snapshot lend their storage to the new one.
  void Refresh() ZVF_REQUIRES(this);
  // Refresh, unless the stamp is known and the same as at the last refresh
  // (then the snapshot is still the set's). True when it enumerated.
  bool RefreshIfChanged() ZVF_REQUIRES(this);
  // MurmurHash2A chained over every font's full name and style name, family
  // by family; 0 for an empty snapshot. Computed by Refresh.
  uint32_t Hash() const ZVF_REQUIRES(this) { return fHash; }
  // The "LFLS" payload: aUpdateId (32-bit little-endian) and the table of all
  // fonts, written into a buffer the object keeps for the next call (a large
  // block allocated and freed per snapshot costs the process's heap more than
  // the writing). Valid until the next SerializeSnapshot or Clear; read it
  // under the lock.
  const RawByteString& SerializeSnapshot(int32_t aUpdateId) ZVF_REQUIRES(this);

  uint8_t lfCharSet() const noexcept { return platform::kDefaultCharSet; }
  size_t FontCount() const ZVF_REQUIRES(this) { return fItems.size(); }
  uint32_t StyleCount() const ZVF_REQUIRES(this) { return fStyleCount; }
  const TEnumFontsItem& Item(size_t aIndex) const ZVF_REQUIRES(this) { return *fItems.at(aIndex); }
  const std::u16string& UserSid() const ZVF_REQUIRES(this) { return fUserSid; }
  void SetUserSid(std::u16string aSid) ZVF_REQUIRES(this) { fUserSid = std::move(aSid); }

 private:
  // Refresh with aStamp, taken before the enumeration (0: none).
  void Rebuild(uint64_t aStamp) ZVF_REQUIRES(this);
  static void Collect(const platform::EnumeratedFont& aFont, void* aContext);
  // The family of aFaceName (already cut) in this refresh, made when new.
  TEnumFontsItem& FamilyOf(std::u16string_view aFaceName);
  // fItems put in the order of their folded face names.
  void SortFamilies();
  // Every family of fItems becomes a spare.
  void RetireFamilies() noexcept;

  const TFontEnumerator fEnumerator;
  const TFontSetStamp fStamp;
  // All guarded by this object; touched by whichever thread holds it.
  std::vector<std::unique_ptr<TEnumFontsItem>> fItems;  // in face-name order
  uint32_t fStyleCount = 0;                             // fonts of all families
  uint32_t fHash = 0;                                   // of the families in fItems
  uint64_t fRefreshedStamp = 0;                         // the stamp before the last refresh; 0: none
  std::u16string fUserSid;                              // set by the monitor before serializing
  RawByteString fSerialized;                            // the last SerializeSnapshot's bytes
  // Only during a refresh: the families by folded name (a family's number
  // there is its index in fItems until they are sorted) and the last font's
  // family. Between refreshes they, the sort's buffer and the spare families
  // only keep their storage.
  TFamilyIndex fFamilies;
  TEnumFontsItem* fLastFamily = nullptr;
  std::vector<std::unique_ptr<TEnumFontsItem>> fSortedItems;
  std::vector<std::unique_ptr<TEnumFontsItem>> fSpareFamilies;
};
