#include "catalogue.h"

#include <set>
#include <utility>

#include "console.h"
#include "fontfile.h"
#include "platform/fonts.h"
#include "platform/platform.h"

namespace zvfmsd {

namespace {

using TFamilyStyle = std::pair<std::u16string, std::u16string>;

void CollectFont(const platform::EnumeratedFont& aFont, void* aContext) {
  // A font enumerated under several character sets is listed once.
  static_cast<std::set<TFamilyStyle>*>(aContext)->emplace(aFont.faceName, aFont.styleName);
}

std::u16string FileName(const std::string& aPath) {
  const size_t slash = aPath.find_last_of("/\\");
  return platform::Utf8ToUtf16(slash == std::string::npos ? aPath : aPath.substr(slash + 1));
}

}  // namespace

void FillCatalogue(TServiceModel& aModel, const TZvfmsdOptions& aOptions) {
  if (aOptions.fSystemCatalogue) {
    std::set<TFamilyStyle> fonts;
    platform::FontEnumerate(&CollectFont, &fonts);
    aModel.ClearFonts();
    for (const auto& [family, style] : fonts) aModel.AddCatalogueFont(family, style, std::string());
    Say("catalogue: %u font(s) of this machine", static_cast<uint32_t>(fonts.size()));
  }
  for (const std::string& path : aOptions.fFontFiles) {
    std::string bytes, error;
    fontfile::TFacts facts;
    if (fontfile::LoadFile(path, bytes, error) && fontfile::ReadFacts(bytes, facts, error)) {
      const uint32_t id = aModel.AddCatalogueFont(platform::Utf8ToUtf16(facts.family),
                                                  platform::Utf8ToUtf16(facts.style), path);
      Say("catalogue: font %u is %s %s (%s)", id, facts.family, facts.style, path);
    } else {
      const uint32_t id = aModel.AddCatalogueFont(FileName(path), std::u16string(), path);
      Say("catalogue: font %u (%s) is listed unread: %s", id, path, error);
    }
  }
}

}  // namespace zvfmsd
