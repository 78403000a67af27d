#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/fontconfig_util.h"
#include "platform/textconvert.h"

namespace platform {

namespace {

using posix::BoolOf;
using posix::FontSetDeleter;
using posix::IntegerOf;
using posix::ObjectSetDeleter;
using posix::PatternDeleter;

// fontconfig's format and scalability onto GDI's font type and ntmFlags:
// TrueType outlines are TrueType-flavoured OpenType, CFF outlines
// PostScript-flavoured OpenType (both enumerate as TrueType fonts), Type 1 is
// a device font as GDI reports it, bitmap formats are raster fonts.
void MapFormat(FcPattern* aPattern, EnumeratedFont& aFont) {
  aFont.ntmFlags = 0;
  if (!BoolOf(aPattern, FC_SCALABLE, false)) {
    aFont.fontType = kRasterFontType;
    return;
  }
  FcChar8* value = nullptr;
  const char* format = FcPatternGetString(aPattern, FC_FONTFORMAT, 0, &value) == FcResultMatch && value != nullptr
                           ? reinterpret_cast<const char*>(value)
                           : "";
  if (std::strcmp(format, "TrueType") == 0) {
    aFont.fontType = kTrueTypeFontType;
    aFont.ntmFlags = kNtmTtOpenType;
  } else if (std::strcmp(format, "CFF") == 0) {
    aFont.fontType = kTrueTypeFontType;
    aFont.ntmFlags = kNtmPsOpenType;
  } else if (std::strcmp(format, "Type 1") == 0) {
    aFont.fontType = kDeviceFontType;
    aFont.ntmFlags = kNtmType1;
  } else {
    aFont.fontType = kDeviceFontType;
  }
}

// The pattern's first string of aObject as UTF-16 into aOut (its storage
// kept), cut to aMax code units; empty when it has none.
void AssignName(FcPattern* aPattern, const char* aObject, size_t aMax, std::u16string& aOut) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(aPattern, aObject, 0, &value) != FcResultMatch || value == nullptr) {
    aOut.clear();
    return;
  }
  AssignUtf8ToUtf16(reinterpret_cast<const char*>(value), aOut);
  CutFontNameInPlace(aOut, aMax);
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
std::mutex gStampLock;
uint64_t gLastStamp = 0;  // guarded by gStampLock: the stamp fontconfig was last brought up to

// aStamp: one the caller just took, or 0. A caller's stamp older than the
// directories' state only delays the reload to the next check, whose stamp
// then differs from the one its refresh recorded.
void BringFontConfigUpToDate(uint64_t aStamp) {
  std::lock_guard<std::mutex> guard(gStampLock);
  const uint64_t stamp = aStamp != 0 ? aStamp : FontDirectoriesStamp();
  // The stamp is taken before the reload: a change made during it is seen
  // next time (a reload that finds new subdirectories costs one more later).
  if (gLastStamp != 0 && stamp != gLastStamp) FcInitReinitialize();
  gLastStamp = stamp;
}

}  // namespace

void FontEnumerate(FontVisitor aVisitor, void* aContext, uint64_t aStamp) {
  BringFontConfigUpToDate(aStamp);
  std::unique_ptr<FcPattern, PatternDeleter> all(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
      FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_SLANT, FC_WEIGHT, FC_SPACING, FC_SYMBOL, FC_FONTFORMAT,
                       FC_SCALABLE, FC_VARIABLE, static_cast<char*>(nullptr)));
  if (!all || !objects) return;
  std::unique_ptr<FcFontSet, FontSetDeleter> fonts(FcFontList(nullptr, all.get(), objects.get()));
  if (!fonts) return;
  // One font object for the whole list: its names keep their storage from
  // one font to the next; every other field is set for each font.
  EnumeratedFont font;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* pattern = fonts->fonts[i];
    // A variable font is listed once as a whole (weight and width ranges)
    // and once per named instance; GDI shows the named instances only.
    if (BoolOf(pattern, FC_VARIABLE, false)) continue;
    AssignName(pattern, FC_FAMILY, kFaceNameMax, font.faceName);
    if (font.faceName.empty()) continue;
    AssignName(pattern, FC_STYLE, kStyleNameMax, font.styleName);
    AssignName(pattern, FC_FULLNAME, SIZE_MAX, font.fullName);
    if (font.fullName.empty()) {
      font.fullName = font.faceName;
      if (!font.styleName.empty()) font.fullName.append(u" ").append(font.styleName);
    }
    CutFontNameInPlace(font.fullName, kFullNameMax);
    font.charSet = BoolOf(pattern, FC_SYMBOL, false) ? kSymbolCharSet : kAnsiCharSet;
    font.italic = IntegerOf(pattern, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN ? 1 : 0;
    font.pitchAndFamily = IntegerOf(pattern, FC_SPACING, FC_PROPORTIONAL) >= FC_MONO ? kFixedPitch : 0;
    const int weight = FcWeightToOpenType(IntegerOf(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR));
    font.weight = weight > 0 ? weight : 400;
    MapFormat(pattern, font);
    aVisitor(font, aContext);
  }
}

uint64_t FontSetStamp() {
  std::lock_guard<std::mutex> guard(gStampLock);
  return FontDirectoriesStamp();
}

}  // namespace platform
