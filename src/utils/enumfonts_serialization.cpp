// The "LFLS" table of a font snapshot.
#include "utils/endian.h"
#include "utils/enumfonts.h"
#include "utils/serialization.h"

RawByteString TEnumFonts::SerializeSnapshot(int32_t aUpdateId) const {
  TBinarySerializer writer;
  uint8_t updateId[4];
  StoreLE32(updateId, static_cast<uint32_t>(aUpdateId));
  writer.WriteRaw(updateId, sizeof updateId);  // a bare number, not a token

  writer.Write(static_cast<int8_t>(9));
  writer.Write(static_cast<uint32_t>(fStyleCount + 1));
  for (const char16_t* column :
       {u"fullname", u"facename", u"style", u"italic", u"symbol", u"mono", u"weight", u"type", u"wintype"}) {
    writer.Write(std::u16string(column));
  }
  // The first row names the session's user.
  writer.Write(std::u16string(u"UserSID"));
  writer.Write(fUserSid);
  writer.Write(std::u16string());
  writer.Write(true);
  writer.Write(true);
  writer.Write(true);
  writer.Write(static_cast<int32_t>(0));
  writer.Write(static_cast<uint32_t>(0));
  writer.Write(static_cast<uint32_t>(0));

  for (const auto& family : fItems) {
    for (size_t i = 0; i < family->Count(); ++i) {
      const TEnumFontsSubItem& sub = family->SubItem(i);
      writer.Write(sub.fFullName);
      writer.Write(family->FaceName());
      writer.Write(sub.fStyleName);
      writer.Write(sub.fItalic);
      writer.Write(sub.fSymbol);
      writer.Write(sub.fMono);
      writer.Write(sub.fWeight);
      writer.Write(sub.fFontType);
      writer.Write(sub.fWinType);
    }
  }
  return writer.AsRawByteString();
}
