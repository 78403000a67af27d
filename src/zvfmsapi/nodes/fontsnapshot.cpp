/*
 * Decodes an "LFLS" font snapshot payload: a little-endian update id, then a token-stream table
 * whose header (column count, row count, the nine column names) is checked before any row is read.
 * ReadRow checks each value's tag through Expect before reading it, so a value of the wrong type
 * raises EReadException instead of being misread. The first row carries the session user's SID and
 * is kept apart from the font rows. SnapshotHash and Families then work on the decoded rows in
 * their stored order.
 */
#include "zvfmsapi/nodes/fontsnapshot.h"

#include "hashing/murmur.h"
#include "utils/endian.h"
#include "utils/serialization.h"

namespace fontsnapshot {

namespace {

// The column names in the order the table must list them; DecodeFontSnapshot compares each one
// against the next text token.
constexpr const char16_t* kColumns[] = {u"fullname", u"facename", u"style", u"italic", u"symbol",
                                        u"mono",     u"weight",   u"type",  u"wintype"};
constexpr int8_t kColumnCount = 9;
// The least a row can take: three empty strings (tag, length, terminator),
// three Booleans, one Integer and two Cardinals (tag, 4 bytes, terminator).
constexpr int64_t kMinRowBytes = 3 * 6 + 3 * 3 + 3 * 6;

// The next token must have one of the tags: the table's types are fixed.
void Expect(TBinaryDeSerializer& aReader, TValueTag aTag, TValueTag aOtherTag = 0) {
  const TValueTag next = aReader.NextTokenType();
  // An aOtherTag of 0 means only aTag is accepted; ReadText passes both string tags, so narrow and
  // wide strings both decode.
  if (next != aTag && (aOtherTag == 0 || next != aOtherTag)) throw EReadException("Font snapshot: unexpected value type");
}

std::u16string ReadText(TBinaryDeSerializer& aReader) {
  Expect(aReader, kTagString, kTagWideString);
  return aReader.ReadString();
}

bool ReadFlag(TBinaryDeSerializer& aReader) {
  Expect(aReader, kTagBoolean);
  return aReader.ReadBoolean();
}

TSnapshotFont ReadRow(TBinaryDeSerializer& aReader) {
  TSnapshotFont font;
  font.fFullName = ReadText(aReader);
  font.fFaceName = ReadText(aReader);
  font.fStyle = ReadText(aReader);
  font.fItalic = ReadFlag(aReader);
  font.fSymbol = ReadFlag(aReader);
  font.fMono = ReadFlag(aReader);
  Expect(aReader, kTagInteger);
  font.fWeight = aReader.ReadInteger();
  Expect(aReader, kTagCardinal);
  font.fType = aReader.ReadCardinal();
  Expect(aReader, kTagCardinal);
  font.fWinType = aReader.ReadCardinal();
  return font;
}

}  // namespace

TFontSnapshot DecodeFontSnapshot(const uint8_t* aData, size_t aSize) {
  if (aData == nullptr || aSize < 4) throw EReadException("Font snapshot: shorter than its update id");
  TFontSnapshot snapshot;
  // The update id is raw little-endian bytes ahead of the token stream, so the reader starts 4
  // bytes in.
  snapshot.fUpdateId = static_cast<int32_t>(LoadLE32(aData));
  TBinaryDeSerializer reader(aData + 4, static_cast<int64_t>(aSize - 4), false);
  Expect(reader, kTagShortInt);
  if (reader.ReadShortInt() != kColumnCount) throw EReadException("Font snapshot: not nine columns");
  Expect(reader, kTagCardinal);
  const uint32_t rows = reader.ReadCardinal();
  for (const char16_t* column : kColumns) {
    if (ReadText(reader) != column) throw EReadException("Font snapshot: unexpected column");
  }
  // With the 45-byte minimum row, 100 rows need at least 4500 bytes left. The check comes before
  // the reserve below, so a large count allocates nothing. Zero rows fail because the user row is
  // required.
  if (rows == 0 || static_cast<int64_t>(rows) * kMinRowBytes > reader.Remaining()) {
    throw EReadException("Font snapshot: row count does not fit the payload");
  }
  const TSnapshotFont user = ReadRow(reader);
  // In the user row the SID travels in the face name column; the row's other values are read only
  // to move the reader past them.
  if (user.fFullName != u"UserSID") throw EReadException("Font snapshot: the first row is not the user row");
  snapshot.fUserSid = user.fFaceName;
  snapshot.fFonts.reserve(rows - 1);
  for (uint32_t i = 1; i < rows; ++i) snapshot.fFonts.push_back(ReadRow(reader));
  return snapshot;
}

TFontSnapshot DecodeFontSnapshot(const RawByteString& aPayload) {
  return DecodeFontSnapshot(reinterpret_cast<const uint8_t*>(aPayload.data()), aPayload.size());
}

uint32_t SnapshotHash(const TFontSnapshot& aSnapshot) {
  uint32_t hash = 0;
  for (const TSnapshotFont& font : aSnapshot.fFonts) {
    // Chained from seed 0 in row order, with the user row left out. Face names and flags do not
    // enter the hash, and an empty snapshot hashes to 0.
    hash = TMurmurHash2::HashString(font.fFullName, hash);
    hash = TMurmurHash2::HashString(font.fStyle, hash);
  }
  return hash;
}

std::vector<std::pair<std::u16string, std::vector<const TSnapshotFont*>>> Families(const TFontSnapshot& aSnapshot) {
  std::vector<std::pair<std::u16string, std::vector<const TSnapshotFont*>>> families;
  for (const TSnapshotFont& font : aSnapshot.fFonts) {
    // A new family starts whenever the face name differs from the previous row's, so a face name
    // that comes back after another one gets a second entry. The pointers refer into
    // aSnapshot.fFonts.
    if (families.empty() || families.back().first != font.fFaceName) families.emplace_back(font.fFaceName, std::vector<const TSnapshotFont*>());
    families.back().second.push_back(&font);
  }
  return families;
}

}  // namespace fontsnapshot
