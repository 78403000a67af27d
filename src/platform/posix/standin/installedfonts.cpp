/*
 * Lists the font files fontconfig knows, keeping only scalable, non-variable faces that are the
 * first face of their file. The list is built from one `FcFontList` query with an empty pattern,
 * which matches every font, and it fetches only the properties read below. The deleters free the
 * pattern, object set and result on every return path. Each kept face is paired with a display
 * name and its file path.
 */
#include "platform/installedfonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>

#include "platform/fonts.h"
#include "platform/platform.h"
#include "platform/posix/fontconfig_util.h"

namespace platform {

namespace {

using posix::FontSetDeleter;
using posix::ObjectSetDeleter;
using posix::PatternDeleter;
using posix::StringOf;

}  // namespace

std::vector<InstalledFontFile> InstalledFontFiles() {
  std::vector<InstalledFontFile> files;
  std::unique_ptr<FcPattern, PatternDeleter> all(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(FcObjectSetBuild(
      FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_FILE, FC_INDEX, FC_SCALABLE, FC_VARIABLE, static_cast<char*>(nullptr)));
  // A failed allocation gives an empty list, not an error.
  if (!all || !objects) return files;
  std::unique_ptr<FcFontSet, FontSetDeleter> fonts(FcFontList(nullptr, all.get(), objects.get()));
  if (!fonts) return files;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* pattern = fonts->fonts[i];
    FcBool scalable = FcFalse, variable = FcFalse;
    int index = 0;
    // A face without the scalable property is skipped as a bitmap one would be.
    if (FcPatternGetBool(pattern, FC_SCALABLE, 0, &scalable) != FcResultMatch || scalable == FcFalse) continue;
    if (FcPatternGetBool(pattern, FC_VARIABLE, 0, &variable) == FcResultMatch && variable != FcFalse) continue;
    // Only face 0 of a collection file is kept; a missing index counts as 0.
    if (FcPatternGetInteger(pattern, FC_INDEX, 0, &index) == FcResultMatch && index != 0) continue;
    // Named as FontEnumerate names it (platform/posix/fonts.cpp).
    const std::u16string family = CutFontName(StringOf(pattern, FC_FAMILY), kFaceNameMax);
    const std::u16string style = CutFontName(StringOf(pattern, FC_STYLE), kStyleNameMax);
    std::u16string fullName = StringOf(pattern, FC_FULLNAME);
    // Without a full name the name is built from the already cut parts: family "Sans" and style
    // "Bold" give "Sans Bold". The result is cut again below.
    if (fullName.empty()) fullName = style.empty() ? family : family + u" " + style;
    InstalledFontFile file{CutFontName(std::move(fullName), kFullNameMax), StringOf(pattern, FC_FILE)};
    // Entries with no family or no file path are dropped.
    if (!family.empty() && !file.path.empty()) files.push_back(std::move(file));
  }
  return files;
}

}  // namespace platform
