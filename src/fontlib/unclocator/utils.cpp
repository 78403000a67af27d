#include "fontlib/unclocator/utils.h"

std::u16string TFontFormats::LowerExtension(const std::u16string& aFileName) {
  const size_t dot = aFileName.find_last_of(u".\\/");
  if (dot == std::u16string::npos || aFileName[dot] != u'.') return {};
  std::u16string extension = aFileName.substr(dot);
  for (char16_t& c : extension) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  }
  return extension;
}

bool TFontFormats::Registered(const std::u16string& aExtension) {
  std::u16string extension = aExtension;
  for (char16_t& c : extension) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  }
  return extension == u".ttf" || extension == u".otf" || extension == u".ttc" || extension == u".pfm";
}
