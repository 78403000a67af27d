/*
 * Builds the service model's font list from two sources and keeps it current as clients load
 * fonts. When the system catalogue is asked for, every font the platform enumerates is added, each
 * matched by full name to an installed file path. Then each file named in the options is added
 * under the family and style read from the file itself. CatalogueFontLoaded and
 * CatalogueFontUnloaded later add or drop client-loaded files the same way. A file that cannot be
 * read still joins under its file name, and the reason is printed.
 */
#include "catalogue.h"

#include <map>
#include <utility>

#include "console.h"
#include "fontfile.h"
#include "platform/fonts.h"
#include "platform/installedfonts.h"
#include "platform/platform.h"

namespace zvfmsd {

namespace {

using TFamilyStyle = std::pair<std::u16string, std::u16string>;

// Each font's full name, by family and style.
void CollectFont(const platform::EnumeratedFont& aFont, void* aContext) {
  // A font enumerated under several character sets is listed once.
  static_cast<std::map<TFamilyStyle, std::u16string>*>(aContext)->emplace(
      TFamilyStyle(aFont.faceName, aFont.styleName), aFont.fullName);
}

// Cuts at the last forward or back slash, so either separator counts: "C:\fonts/a.ttf" gives
// "a.ttf", and a path with no slash is used whole.
std::u16string FileName(const std::string& aPath) {
  const size_t slash = aPath.find_last_of("/\\");
  return platform::Utf8ToUtf16(slash == std::string::npos ? aPath : aPath.substr(slash + 1));
}

// The family and style aPath says it holds, else its file name and no style.
std::pair<std::u16string, std::u16string> FamilyAndStyle(const std::string& aPath, std::string& aError) {
  std::string bytes;
  fontfile::TFacts facts;
  // The read stops at the first failing step, and aError keeps that step's message; callers tell
  // the fallback apart only by a non-empty aError.
  if (fontfile::LoadFile(aPath, bytes, aError) && fontfile::ReadFacts(bytes, facts, aError)) {
    return {platform::Utf8ToUtf16(facts.family), platform::Utf8ToUtf16(facts.style)};
  }
  // Fallback: the file name stands in as family, with an empty style.
  return {FileName(aPath), std::u16string()};
}

}  // namespace

void FillCatalogue(TServiceModel& aModel, const TZvfmsdOptions& aOptions) {
  if (aOptions.fSystemCatalogue) {
    // Keyed by family and style, so duplicates collapse, and iteration below runs in family, then
    // style, order.
    std::map<TFamilyStyle, std::u16string> fonts;
    platform::FontEnumerate(&CollectFont, &fonts);
    // The files behind them, by full name (the first file of a name).
    std::map<std::u16string, std::u16string> files;
    // emplace keeps the first path seen for a full name; later files with the same name are
    // dropped.
    for (platform::InstalledFontFile& file : platform::InstalledFontFiles()) {
      files.emplace(std::move(file.fullName), std::move(file.path));
    }
    // Only this branch clears the model's fonts; without the system catalogue, the files below are
    // added to the fonts already there.
    aModel.ClearFonts();
    uint32_t withFile = 0;
    for (const auto& [familyStyle, fullName] : fonts) {
      const auto file = files.find(fullName);
      // A font with no file of its name gets an empty path, which is also how withFile tells it
      // apart.
      const std::string path = file == files.end() ? std::string() : platform::Utf16ToUtf8(file->second);
      withFile += path.empty() ? 0 : 1;
      aModel.AddEnumeratedFont(familyStyle.first, familyStyle.second, path);
    }
    // For example, three fonts with two matched files prints "3 font(s) of this machine, 2 with
    // their file".
    Say("catalogue: %u font(s) of this machine, %u with their file", static_cast<uint32_t>(fonts.size()), withFile);
  }
  for (const std::string& path : aOptions.fFontFiles) {
    std::string error;
    const auto [family, style] = FamilyAndStyle(path, error);
    const uint32_t id = aModel.AddCatalogueFont(family, style, path);
    if (error.empty()) {
      Say("catalogue: font %u is %s %s (%s)", id, family, style, path);
    } else {
      Say("catalogue: font %u (%s) is listed unread: %s", id, path, error);
    }
  }
}

void CatalogueFontLoaded(TServiceModel& aModel, const std::u16string& aPath) {
  // The file reader and the model take UTF-8 paths, so the client's UTF-16 path is converted
  // first.
  const std::string path = platform::Utf16ToUtf8(aPath);
  std::string error;
  const auto [family, style] = FamilyAndStyle(path, error);
  const uint32_t id = aModel.AddLoadedFont(family, style, path);
  // The ": " separator and the reason appear only when reading failed.
  Say("catalogue: loaded font %u is %s %s (%s)%s%s", id, family, style, path, error.empty() ? "" : ": ", error);
}

void CatalogueFontUnloaded(TServiceModel& aModel, const std::u16string& aPath) {
  const std::string path = platform::Utf16ToUtf8(aPath);
  // Prints only when RemoveLoadedFont reports that it took a load back.
  if (aModel.RemoveLoadedFont(path)) Say("catalogue: unloaded font %s left", path);
}

}  // namespace zvfmsd
