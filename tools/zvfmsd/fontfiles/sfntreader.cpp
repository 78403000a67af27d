#include "sfntreader.h"

#include <cstdio>
#include <optional>

namespace zvfmsd::sfnt {

namespace {

constexpr uint32_t Tag(const char (&aText)[5]) {
  return (uint32_t{static_cast<uint8_t>(aText[0])} << 24) | (uint32_t{static_cast<uint8_t>(aText[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(aText[2])} << 8) | uint32_t{static_cast<uint8_t>(aText[3])};
}

constexpr uint32_t kTrueTypeVersion = 0x00010000;
constexpr size_t kOffsetTableSize = 12;  // version, numTables, searchRange, entrySelector, rangeShift
constexpr size_t kTableRecordSize = 16;  // tag, checksum, offset, length
constexpr size_t kHeadSize = 54;
constexpr size_t kMaxpMinSize = 6;
constexpr size_t kOS2MinSize = 10;       // up to fsType
constexpr size_t kOS2SelectionEnd = 64;  // fsSelection at 62

// Big-endian reads from a span whose bounds were checked by the caller.
uint16_t Be16(const uint8_t* aAt) { return static_cast<uint16_t>((aAt[0] << 8) | aAt[1]); }
uint32_t Be32(const uint8_t* aAt) {
  return (uint32_t{aAt[0]} << 24) | (uint32_t{aAt[1]} << 16) | (uint32_t{aAt[2]} << 8) | uint32_t{aAt[3]};
}

// A byte range of the file, known to lie inside it.
struct TSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// [aOffset, aOffset + aLength) of aFile, if it lies inside it.
std::optional<TSpan> Sub(TSpan aFile, uint64_t aOffset, uint64_t aLength) {
  if (aOffset > aFile.size || aLength > aFile.size - aOffset) return std::nullopt;
  return TSpan{aFile.data + aOffset, static_cast<size_t>(aLength)};
}

struct TTables {
  std::optional<TSpan> head, maxp, name, os2;
  bool cff = false;
};

// The table directory at aOffset: every table it lists must lie in the file.
bool ReadDirectory(TSpan aFile, uint64_t aOffset, TTables& aTables, std::string& aError) {
  const std::optional<TSpan> header = Sub(aFile, aOffset, kOffsetTableSize);
  if (!header) {
    aError = "the font file is too short for its table directory";
    return false;
  }
  const uint32_t version = Be32(header->data);
  if (version != kTrueTypeVersion && version != Tag("OTTO") && version != Tag("true")) {
    aError = "the font file is not an OpenType or TrueType font";
    return false;
  }
  const uint16_t count = Be16(header->data + 4);
  if (count == 0) {
    aError = "the font file lists no tables";
    return false;
  }
  const std::optional<TSpan> records = Sub(aFile, aOffset + kOffsetTableSize, uint64_t{count} * kTableRecordSize);
  if (!records) {
    aError = "the font file's table directory runs past its end";
    return false;
  }
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* record = records->data + size_t{i} * kTableRecordSize;
    const uint32_t tag = Be32(record);
    const std::optional<TSpan> table = Sub(aFile, Be32(record + 8), Be32(record + 12));
    if (!table) {
      char text[5] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
                      static_cast<char>(tag), '\0'};
      for (char& c : text) {
        if (c != '\0' && (c < 0x20 || c > 0x7e)) c = '?';
      }
      aError = std::string("the font file's table '") + text + "' lies past its end";
      return false;
    }
    if (tag == Tag("head")) aTables.head = table;
    if (tag == Tag("maxp")) aTables.maxp = table;
    if (tag == Tag("name")) aTables.name = table;
    if (tag == Tag("OS/2")) aTables.os2 = table;
    if (tag == Tag("CFF ") || tag == Tag("CFF2")) aTables.cff = true;
  }
  return true;
}

// How well a name record suits: the best is English in Unicode for Windows,
// then any Windows Unicode, then Macintosh Roman, then the Unicode platform.
// 0: not usable.
int NameRank(uint16_t aPlatform, uint16_t aEncoding, uint16_t aLanguage) {
  switch (aPlatform) {
    case 3:  // Windows: symbol, Unicode BMP, Unicode full repertoire
      if (aEncoding != 0 && aEncoding != 1 && aEncoding != 10) return 0;
      return (aLanguage & 0x3FF) == 0x009 ? 4 : 3;
    case 1:  // Macintosh Roman
      return aEncoding == 0 ? 2 : 0;
    case 0:  // Unicode
      return 1;
    default:
      return 0;
  }
}

std::u16string DecodeName(uint16_t aPlatform, TSpan aText) {
  std::u16string text;
  if (aPlatform == 1) {
    // Macintosh Roman: its ASCII half as is, the rest as Latin-1 (close
    // enough for a name shown to a person).
    for (size_t i = 0; i < aText.size; ++i) text.push_back(static_cast<char16_t>(aText.data[i]));
  } else {
    for (size_t i = 0; i + 1 < aText.size; i += 2) text.push_back(static_cast<char16_t>(Be16(aText.data + i)));
  }
  return text;
}

// The best-suited non-empty record of aNameId, or nothing.
std::u16string FindName(TSpan aName, uint16_t aNameId) {
  if (aName.size < 6) return {};
  const uint16_t count = Be16(aName.data + 2);
  const uint16_t storage = Be16(aName.data + 4);
  int bestRank = 0;
  std::u16string best;
  for (uint16_t i = 0; i < count; ++i) {
    const std::optional<TSpan> record = Sub(aName, 6 + uint64_t{i} * 12, 12);
    if (!record) break;  // records past the table's end are not read
    if (Be16(record->data + 6) != aNameId) continue;
    const uint16_t platform = Be16(record->data);
    const int rank = NameRank(platform, Be16(record->data + 2), Be16(record->data + 4));
    if (rank <= bestRank) continue;
    const std::optional<TSpan> text =
        Sub(aName, uint64_t{storage} + Be16(record->data + 10), Be16(record->data + 8));
    if (!text || text->size == 0) continue;
    std::u16string decoded = DecodeName(platform, *text);
    if (decoded.empty()) continue;
    bestRank = rank;
    best = std::move(decoded);
  }
  return best;
}

constexpr uint16_t kFamilyId = 1;
constexpr uint16_t kStyleId = 2;
constexpr uint16_t kTypographicFamilyId = 16;
constexpr uint16_t kTypographicStyleId = 17;

}  // namespace

bool ReadSfnt(const uint8_t* aData, size_t aSize, TSfntFacts& aFacts, std::string& aError) {
  const TSpan file{aData, aData == nullptr ? 0 : aSize};
  if (file.size == 0) {
    aError = "the font file is empty";
    return false;
  }
  uint64_t directory = 0;
  if (file.size >= 4 && Be32(file.data) == Tag("ttcf")) {
    // A collection: tag, version, numFonts, then one offset per font.
    const std::optional<TSpan> header = Sub(file, 0, 16);
    if (!header || Be32(header->data + 8) == 0) {
      aError = "the font collection holds no fonts";
      return false;
    }
    directory = Be32(header->data + 12);
  }
  TTables tables;
  if (!ReadDirectory(file, directory, tables, aError)) return false;
  if (!tables.head || !tables.maxp || !tables.name) {
    aError = "the font file lacks one of the tables every font has (head, maxp, name)";
    return false;
  }
  if (tables.head->size < kHeadSize || tables.maxp->size < kMaxpMinSize) {
    aError = "the font file's head or maxp table is too short";
    return false;
  }
  TSfntFacts facts;
  facts.legacyFamily = FindName(*tables.name, kFamilyId);
  facts.family = FindName(*tables.name, kTypographicFamilyId);
  if (facts.family.empty()) facts.family = facts.legacyFamily;
  facts.style = FindName(*tables.name, kTypographicStyleId);
  if (facts.style.empty()) facts.style = FindName(*tables.name, kStyleId);
  if (facts.family.empty()) {
    aError = "the font file names no family";
    return false;
  }
  facts.glyphs = Be16(tables.maxp->data + 4);
  facts.cff = tables.cff;
  facts.revision = Be32(tables.head->data + 4);
  facts.italic = (Be16(tables.head->data + 44) & 0x2) != 0;
  if (tables.os2 && tables.os2->size >= kOS2MinSize) {
    facts.hasOS2 = true;
    facts.weightClass = Be16(tables.os2->data + 4);
    facts.fsType = Be16(tables.os2->data + 8);
    if (tables.os2->size >= kOS2SelectionEnd) facts.italic = facts.italic || (Be16(tables.os2->data + 62) & 1) != 0;
  }
  aFacts = std::move(facts);
  return true;
}

std::string RevisionText(uint32_t aRevision) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(static_cast<int32_t>(aRevision)) / 65536.0);
  return text;
}

}  // namespace zvfmsd::sfnt
