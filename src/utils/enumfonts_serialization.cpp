// The "LFLS" table of a font snapshot.
//
// The table is written in the tokens TBinarySerializer writes (tag, a 32-bit
// length for strings, the payload, the terminator), straight into the
// snapshot's kept buffer, sized for the whole table first: a snapshot of many
// thousand fonts is then at most one allocation (none once a snapshot as large
// was written) and no copy, where the general writer grows its buffer step by
// step and copies it out at the end.
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "utils/endian.h"
#include "utils/enumfonts.h"
#include "utils/serialization.h"

namespace {

constexpr size_t kStringTokenOverhead = 1 + 4 + 1;  // tag, length, terminator

class TTableWriter {
 public:
  TTableWriter(RawByteString& aBytes, size_t aCapacity) : fBytes(aBytes) {
    fBytes.clear();
    fBytes.reserve(aCapacity);
  }

  void Raw(const void* aData, size_t aSize) { fBytes.append(static_cast<const char*>(aData), aSize); }
  void String(std::u16string_view aText) {
    const size_t bytes = aText.size() * sizeof(char16_t);
    if (bytes > static_cast<uint64_t>(kMaxTokenPayload)) throw std::length_error("font snapshot: text too long");
    uint8_t head[5] = {kTagString};
    StoreLE32(head + 1, static_cast<uint32_t>(bytes));
    Raw(head, sizeof head);
    // UTF-16LE: the code units as stored on the little-endian machines built for.
    Raw(aText.data(), bytes);
    Terminator();
  }
  void Boolean(bool aValue) { Byte(kTagBoolean, aValue ? 1 : 0); }
  void ShortInt(int8_t aValue) { Byte(kTagShortInt, static_cast<uint8_t>(aValue)); }
  void Integer(int32_t aValue) { Word32(kTagInteger, static_cast<uint32_t>(aValue)); }
  void Cardinal(uint32_t aValue) { Word32(kTagCardinal, aValue); }

 private:
  void Byte(TValueTag aTag, uint8_t aValue) {
    const uint8_t token[3] = {aTag, aValue, kTokenTerminator};
    Raw(token, sizeof token);
  }
  void Word32(TValueTag aTag, uint32_t aValue) {
    uint8_t token[6] = {aTag};
    StoreLE32(token + 1, aValue);
    token[5] = kTokenTerminator;
    Raw(token, sizeof token);
  }
  void Terminator() { fBytes.push_back(static_cast<char>(kTokenTerminator)); }

  RawByteString& fBytes;
};

constexpr const char16_t* kColumns[] = {u"fullname", u"facename", u"style",  u"italic", u"symbol",
                                        u"mono",     u"weight",   u"type",   u"wintype"};

// A row's tokens besides its three strings: three booleans, an integer and
// two cardinals.
constexpr size_t kRowFixedBytes = 3 * kStringTokenOverhead + 3 * 3 + 3 * 6;

}  // namespace

const RawByteString& TEnumFonts::SerializeSnapshot(int32_t aUpdateId) {
  static_assert(sizeof(char16_t) == 2);
  constexpr std::u16string_view userRow = u"UserSID";
  size_t size = 4 + 3;  // the update id, the column count
  size += 6;            // the row count
  for (const char16_t* column : kColumns) size += kStringTokenOverhead + 2 * std::u16string_view(column).size();
  size += kRowFixedBytes + 2 * (userRow.size() + fUserSid.size());
  for (const auto& family : fItems) {
    for (size_t i = 0; i < family->Count(); ++i) {
      const TEnumFontsSubItem& sub = family->SubItem(i);
      size += kRowFixedBytes + 2 * (sub.fFullName.size() + family->FaceName().size() + sub.fStyleName.size());
    }
  }

  TTableWriter writer(fSerialized, size);
  uint8_t updateId[4];
  StoreLE32(updateId, static_cast<uint32_t>(aUpdateId));
  writer.Raw(updateId, sizeof updateId);  // a bare number, not a token

  writer.ShortInt(static_cast<int8_t>(std::size(kColumns)));
  writer.Cardinal(fStyleCount + 1);
  for (const char16_t* column : kColumns) writer.String(column);
  // The first row names the session's user.
  writer.String(userRow);
  writer.String(fUserSid);
  writer.String(u"");
  writer.Boolean(true);
  writer.Boolean(true);
  writer.Boolean(true);
  writer.Integer(0);
  writer.Cardinal(0);
  writer.Cardinal(0);

  for (const auto& family : fItems) {
    for (size_t i = 0; i < family->Count(); ++i) {
      const TEnumFontsSubItem& sub = family->SubItem(i);
      writer.String(sub.fFullName);
      writer.String(family->FaceName());
      writer.String(sub.fStyleName);
      writer.Boolean(sub.fItalic);
      writer.Boolean(sub.fSymbol);
      writer.Boolean(sub.fMono);
      writer.Integer(sub.fWeight);
      writer.Cardinal(sub.fFontType);
      writer.Cardinal(sub.fWinType);
    }
  }
  return fSerialized;
}
