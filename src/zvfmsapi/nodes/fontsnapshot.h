// The font snapshot of an "LFLS" command as its receivers read it (the
// stand-in service, zvfontctl, the tests): the update id, the session user's
// SID and one row per font. The library writes it (utils/enumfonts).
//
// Decoding never trusts the payload: the update id needs its 4 bytes, the
// table must have exactly the nine columns in their order and types, the row
// count can never promise more rows than the bytes left could hold, and the
// first row must be the user row. Anything else raises EReadException. Bytes
// after the last row are ignored (room for a later sender).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/readerwriter.h"

namespace fontsnapshot {

// One font: a row of the table.
struct TSnapshotFont {
  std::u16string fFullName;
  std::u16string fFaceName;
  std::u16string fStyle;
  bool fItalic = false;
  bool fSymbol = false;
  bool fMono = false;
  int32_t fWeight = 0;
  uint32_t fType = 0;     // 3 PostScript OpenType, 2 TrueType OpenType, 5 Type 1, 1 other
  uint32_t fWinType = 0;  // 2 device, 4 TrueType

  bool operator==(const TSnapshotFont&) const = default;
};

struct TFontSnapshot {
  int32_t fUpdateId = 0;
  std::u16string fUserSid;
  std::vector<TSnapshotFont> fFonts;  // in the sender's order: by family, then as enumerated
};

TFontSnapshot DecodeFontSnapshot(const uint8_t* aData, size_t aSize);
TFontSnapshot DecodeFontSnapshot(const RawByteString& aPayload);

// The snapshot's hash as the sender computes it (MurmurHash2A chained over
// every font's full name and style name): equal sets have equal hashes.
uint32_t SnapshotHash(const TFontSnapshot& aSnapshot);

// The families of a snapshot in its order, each with its fonts.
std::vector<std::pair<std::u16string, std::vector<const TSnapshotFont*>>> Families(const TFontSnapshot& aSnapshot);

}  // namespace fontsnapshot
