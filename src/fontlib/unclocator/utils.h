// Which files the UNC indexer reports as fonts.
#pragma once

#include <string>

class TFontFormats {
 public:
  // True for ".ttf", ".otf", ".ttc" and ".pfm" (any case). A ".pfb" is never
  // a font by itself: it travels with its ".pfm".
  static bool Registered(const std::u16string& aExtension);
  // The extension of aFileName with its dot, lower-cased (ASCII); empty when
  // the name has none.
  static std::u16string LowerExtension(const std::u16string& aFileName);
};
