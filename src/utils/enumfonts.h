// TEnumFonts: a snapshot of every font the user's session can enumerate,
// grouped by family, with a cheap hash to notice changes and the table the
// font status monitor sends to the service ("LFLS").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "threading/synchronisation.h"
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
  size_t Count() const noexcept { return fSubItems.size(); }
  const TEnumFontsSubItem& SubItem(size_t aIndex) const { return *fSubItems.at(aIndex); }
  // The font with exactly (case-sensitively) this full name and font type, or null.
  TEnumFontsSubItem* GetItem(const std::u16string& aFullName, uint32_t aType) const;
  // Adds aFont (device or TrueType only) or merges it into the font of the
  // same full name and type: its symbol and fixed-pitch flags are or-ed in,
  // so a font enumerated under several character sets is listed once.
  // True when a new font was added.
  bool AddFont(const platform::EnumeratedFont& aFont);

 private:
  std::u16string fFaceName;  // at most 31 code units
  std::vector<std::unique_ptr<TEnumFontsSubItem>> fSubItems;
};

// Where the fonts come from: the platform's enumeration, or a test's.
using TFontEnumerator = void (*)(platform::FontVisitor aVisitor, void* aContext);

// The object is its own lock; every user holds it around Refresh, Hash,
// SerializeSnapshot and every reading of the families.
class TEnumFonts : public TCriticalSection {
 public:
  TEnumFonts();
  explicit TEnumFonts(TFontEnumerator aEnumerator);
  ~TEnumFonts() override;

  // Frees every family.
  void Clear() ZVF_REQUIRES(this);
  // Rebuilds the snapshot from a fresh enumeration. Families are ordered by
  // their face names compared case-insensitively; face names that differ only
  // in case are one family (under the first spelling enumerated); a family
  // without device or TrueType fonts is left out.
  void Refresh() ZVF_REQUIRES(this);
  // MurmurHash2A chained over every font's full name and style name, family
  // by family; 0 for an empty snapshot.
  uint32_t Hash() const ZVF_REQUIRES(this);
  // The "LFLS" payload: aUpdateId (32-bit little-endian) and the table of all fonts.
  RawByteString SerializeSnapshot(int32_t aUpdateId) const ZVF_REQUIRES(this);

  uint8_t lfCharSet() const noexcept { return platform::kDefaultCharSet; }
  size_t FontCount() const ZVF_REQUIRES(this) { return fItems.size(); }
  uint32_t StyleCount() const ZVF_REQUIRES(this) { return fStyleCount; }
  const TEnumFontsItem& Item(size_t aIndex) const ZVF_REQUIRES(this) { return *fItems.at(aIndex); }
  const std::u16string& UserSid() const ZVF_REQUIRES(this) { return fUserSid; }
  void SetUserSid(std::u16string aSid) ZVF_REQUIRES(this) { fUserSid = std::move(aSid); }

 private:
  const TFontEnumerator fEnumerator;
  // All guarded by this object; touched by whichever thread holds it.
  std::vector<std::unique_ptr<TEnumFontsItem>> fItems;  // in face-name order
  uint32_t fStyleCount = 0;                             // fonts of all families
  std::u16string fUserSid;                              // set by the monitor before serializing
};
