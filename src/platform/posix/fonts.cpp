#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/fontconfig_util.h"

namespace platform {

namespace {

using posix::BoolOf;
using posix::FontSetDeleter;
using posix::IntegerOf;
using posix::ObjectSetDeleter;
using posix::PatternDeleter;
using posix::StringOf;

// fontconfig's format and scalability onto GDI's font type and ntmFlags:
// TrueType outlines are TrueType-flavoured OpenType, CFF outlines
// PostScript-flavoured OpenType (both enumerate as TrueType fonts), Type 1 is
// a device font as GDI reports it, bitmap formats are raster fonts.
void MapFormat(FcPattern* aPattern, EnumeratedFont& aFont) {
  if (!BoolOf(aPattern, FC_SCALABLE, false)) {
    aFont.fontType = kRasterFontType;
    return;
  }
  const std::u16string format = StringOf(aPattern, FC_FONTFORMAT);
  if (format == u"TrueType") {
    aFont.fontType = kTrueTypeFontType;
    aFont.ntmFlags = kNtmTtOpenType;
  } else if (format == u"CFF") {
    aFont.fontType = kTrueTypeFontType;
    aFont.ntmFlags = kNtmPsOpenType;
  } else if (format == u"Type 1") {
    aFont.fontType = kDeviceFontType;
    aFont.ntmFlags = kNtmType1;
  } else {
    aFont.fontType = kDeviceFontType;
  }
}

struct StrListDeleter {
  void operator()(FcStrList* aList) const { FcStrListDone(aList); }
};

// One number for the state of fontconfig's font directories: path, inode and
// modification time to the nanosecond of each (a missing one counts too).
uint64_t FontDirectoriesStamp() {
  std::unique_ptr<FcStrList, StrListDeleter> dirs(FcConfigGetFontDirs(nullptr));
  if (!dirs) return 0;
  uint64_t stamp = 1469598103934665603ull;  // FNV-1a over the fields below
  const auto mix = [&stamp](uint64_t aValue) {
    for (int i = 0; i < 8; ++i) stamp = (stamp ^ ((aValue >> (8 * i)) & 0xFF)) * 1099511628211ull;
  };
  // The file that names the session's font directory: when it appears (or
  // names another directory) the configuration must be read again.
  {
    struct stat info {};
    if (stat(posix::SessionFontConfigPath().c_str(), &info) == 0) {
      mix(static_cast<uint64_t>(info.st_ino));
      mix(static_cast<uint64_t>(info.st_mtim.tv_sec));
      mix(static_cast<uint64_t>(info.st_mtim.tv_nsec));
    }
  }
  while (const FcChar8* dir = FcStrListNext(dirs.get())) {
    for (const FcChar8* c = dir; *c != 0; ++c) mix(*c);
    struct stat info {};
    if (stat(reinterpret_cast<const char*>(dir), &info) == 0) {
      mix(static_cast<uint64_t>(info.st_ino));
      mix(static_cast<uint64_t>(info.st_mtim.tv_sec));
      mix(static_cast<uint64_t>(info.st_mtim.tv_nsec));
    } else {
      mix(0);
    }
  }
  return stamp;
}

// Fonts added or removed since fontconfig last looked become visible here.
// fontconfig's own check (FcInitBringUptoDate) looks at most every 30 s and
// compares whole seconds with its last scan, so a font added within the
// second of a scan stayed unseen until another change; a change the status
// monitor must find at its next check. The layer keeps the directories'
// stamp instead and reloads fontconfig when it differs.
void BringFontConfigUpToDate() {
  static std::mutex sLock;
  static uint64_t sLastStamp = 0;  // guarded by sLock
  std::lock_guard<std::mutex> guard(sLock);
  const uint64_t stamp = FontDirectoriesStamp();
  // The stamp is taken before the reload: a change made during it is seen
  // next time (a reload that finds new subdirectories costs one more later).
  if (sLastStamp != 0 && stamp != sLastStamp) FcInitReinitialize();
  sLastStamp = stamp;
}

}  // namespace

void FontEnumerate(FontVisitor aVisitor, void* aContext) {
  BringFontConfigUpToDate();
  std::unique_ptr<FcPattern, PatternDeleter> all(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
      FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_SLANT, FC_WEIGHT, FC_SPACING, FC_SYMBOL, FC_FONTFORMAT,
                       FC_SCALABLE, FC_VARIABLE, static_cast<char*>(nullptr)));
  if (!all || !objects) return;
  std::unique_ptr<FcFontSet, FontSetDeleter> fonts(FcFontList(nullptr, all.get(), objects.get()));
  if (!fonts) return;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* pattern = fonts->fonts[i];
    // A variable font is listed once as a whole (weight and width ranges)
    // and once per named instance; GDI shows the named instances only.
    if (BoolOf(pattern, FC_VARIABLE, false)) continue;
    EnumeratedFont font;
    font.faceName = CutFontName(StringOf(pattern, FC_FAMILY), kFaceNameMax);
    if (font.faceName.empty()) continue;
    font.styleName = CutFontName(StringOf(pattern, FC_STYLE), kStyleNameMax);
    std::u16string fullName = StringOf(pattern, FC_FULLNAME);
    if (fullName.empty()) fullName = font.styleName.empty() ? font.faceName : font.faceName + u" " + font.styleName;
    font.fullName = CutFontName(std::move(fullName), kFullNameMax);
    font.charSet = BoolOf(pattern, FC_SYMBOL, false) ? kSymbolCharSet : kAnsiCharSet;
    font.italic = IntegerOf(pattern, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN ? 1 : 0;
    font.pitchAndFamily = IntegerOf(pattern, FC_SPACING, FC_PROPORTIONAL) >= FC_MONO ? kFixedPitch : 0;
    const int weight = FcWeightToOpenType(IntegerOf(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR));
    font.weight = weight > 0 ? weight : 400;
    MapFormat(pattern, font);
    aVisitor(font, aContext);
  }
}

}  // namespace platform
