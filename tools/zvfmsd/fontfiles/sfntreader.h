// What an OpenType/TrueType font file (or the first font of a collection)
// says about itself, read straight from its tables (name, maxp, OS/2, head)
// without a font engine. The bytes are untrusted: every offset and length is
// checked against the file before it is read, every table the directory
// lists must lie inside the file, and anything else is refused with a
// reason. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zvfmsd::sfnt {

struct TSfntFacts {
  // The family and style a font tool shows: the typographic names where the
  // font has them, else the legacy ones.
  std::u16string family;
  std::u16string style;
  // The legacy family name (name id 1): the name GDI selects the font by.
  std::u16string legacyFamily;
  uint32_t glyphs = 0;      // maxp numGlyphs
  bool cff = false;         // PostScript outlines (a CFF or CFF2 table)
  uint32_t revision = 0;    // head fontRevision, 16.16 fixed
  bool hasOS2 = false;      // an OS/2 table exists
  uint16_t fsType = 0;      // its embedding rights
  uint16_t weightClass = 400;  // its usWeightClass (400 without one)
  bool italic = false;      // head macStyle bit 1, or OS/2 fsSelection bit 0
};

// Reads the facts of the first font in aData[0, aSize). False with a reason
// in aError when the file is not a font, is damaged or lacks a table that
// every font has (head, maxp, name).
bool ReadSfnt(const uint8_t* aData, size_t aSize, TSfntFacts& aFacts, std::string& aError);

// "1.000" from a 16.16 revision, three decimals as font tools show it.
std::string RevisionText(uint32_t aRevision);

}  // namespace zvfmsd::sfnt
