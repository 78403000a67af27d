// Small helpers over fontconfig shared by the POSIX font code: owners that
// free fontconfig's objects, and typed reads of a pattern's first value.
#pragma once

#include <fontconfig/fontconfig.h>

#include <string>

#include "platform/platform.h"

namespace platform::posix {

// The user's fontconfig file that names the session's font directory
// (fontresources.cpp); the enumeration watches it to notice a new one.
std::string SessionFontConfigPath();

struct FontSetDeleter {
  void operator()(FcFontSet* aSet) const { FcFontSetDestroy(aSet); }
};
struct PatternDeleter {
  void operator()(FcPattern* aPattern) const { FcPatternDestroy(aPattern); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* aSet) const { FcObjectSetDestroy(aSet); }
};

// The pattern's first string of aObject as UTF-16; empty when it has none.
inline std::u16string StringOf(FcPattern* aPattern, const char* aObject) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(aPattern, aObject, 0, &value) != FcResultMatch || value == nullptr) return {};
  return Utf8ToUtf16(reinterpret_cast<const char*>(value));
}

inline int IntegerOf(FcPattern* aPattern, const char* aObject, int aDefault) {
  int value = 0;
  return FcPatternGetInteger(aPattern, aObject, 0, &value) == FcResultMatch ? value : aDefault;
}

inline bool BoolOf(FcPattern* aPattern, const char* aObject, bool aDefault) {
  FcBool value = FcFalse;
  return FcPatternGetBool(aPattern, aObject, 0, &value) == FcResultMatch ? value != FcFalse : aDefault;
}

}  // namespace platform::posix
