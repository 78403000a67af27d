// Font files on the Windows builds: the facts from the file's own tables,
// the picture from the system's rasteriser, encoded by our own PNG writer.
#include "fontfile.h"
#include "platform/platform.h"
#include "platform/textraster.h"
#include "pngencoder.h"
#include "sfntreader.h"

namespace zvfmsd::fontfile {

namespace {

bool ReadSfntFacts(const std::string& aBytes, sfnt::TSfntFacts& aFacts, std::string& aError) {
  return sfnt::ReadSfnt(reinterpret_cast<const uint8_t*>(aBytes.data()), aBytes.size(), aFacts, aError);
}

}  // namespace

bool ReadFacts(const std::string& aBytes, TFacts& aFacts, std::string& aError) {
  sfnt::TSfntFacts facts;
  if (!ReadSfntFacts(aBytes, facts, aError)) return false;
  aFacts = TFacts();
  aFacts.family = platform::Utf16ToUtf8(facts.family);
  aFacts.style = platform::Utf16ToUtf8(facts.style);
  aFacts.glyphs = facts.glyphs;
  aFacts.format = facts.cff ? "CFF" : "TrueType";
  aFacts.version = sfnt::RevisionText(facts.revision);
  aFacts.hasEmbedding = facts.hasOS2;
  aFacts.embedding = facts.fsType;
  return true;
}

bool Render(const std::string& aBytes, const std::u16string& aText, uint32_t aPixelSize, uint32_t aWidth,
            uint32_t aHeight, TPicture& aPicture, std::string& aError) {
  if (!CheckDrawRequest(aText, aPixelSize, aWidth, aHeight, aError)) return false;
  // The system is handed only files whose tables lie inside them, and
  // selects the font by the name it reads from them.
  sfnt::TSfntFacts facts;
  if (!ReadSfntFacts(aBytes, facts, aError)) return false;
  platform::TextLineRequest request;
  request.fontBytes = &aBytes;
  request.family = facts.legacyFamily.empty() ? facts.family : facts.legacyFamily;
  request.weight = facts.weightClass;
  request.italic = facts.italic;
  request.text = aText;
  request.pixelSize = aPixelSize;
  request.width = aWidth;
  request.height = aHeight;
  request.maxSide = kMaxSide;
  platform::GreyPicture picture;
  if (!platform::DrawTextLine(request, picture, aError)) return false;
  aPicture.width = picture.width;
  aPicture.height = picture.height;
  aPicture.png = png::EncodeGrey(picture.grey.data(), picture.width, picture.height);
  return true;
}

}  // namespace zvfmsd::fontfile
