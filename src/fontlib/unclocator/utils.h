// Which files the UNC indexer reports as fonts.
#pragma once

#include <string_view>

class TFontFormats {
 public:
  // True for ".ttf", ".otf", ".ttc" and ".pfm" (any case). A ".pfb" is never
  // a font by itself: it travels with its ".pfm".
  static bool Registered(std::u16string_view aExtension);
  // The extension of aFileName with its dot, as the name spells it (a view
  // into aFileName); empty when the name has none.
  static std::u16string_view Extension(std::u16string_view aFileName);
  // True when aExtension is aLowerCase in any (ASCII) case.
  static bool IsExtension(std::u16string_view aExtension, std::u16string_view aLowerCase);
};
