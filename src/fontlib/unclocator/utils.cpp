#include "fontlib/unclocator/utils.h"

// Called once per listed file: views and an in-place case fold, nothing allocated.

std::u16string_view TFontFormats::Extension(std::u16string_view aFileName) {
  for (size_t i = aFileName.size(); i > 0; --i) {
    const char16_t c = aFileName[i - 1];
    if (c == u'.') return aFileName.substr(i - 1);
    if (c == u'\\' || c == u'/') break;  // a dot further left is a folder's
  }
  return {};
}

bool TFontFormats::IsExtension(std::u16string_view aExtension, std::u16string_view aLowerCase) {
  if (aExtension.size() != aLowerCase.size()) return false;
  for (size_t i = 0; i < aExtension.size(); ++i) {
    char16_t c = aExtension[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    if (c != aLowerCase[i]) return false;
  }
  return true;
}

bool TFontFormats::Registered(std::u16string_view aExtension) {
  return IsExtension(aExtension, u".ttf") || IsExtension(aExtension, u".otf") || IsExtension(aExtension, u".ttc") ||
         IsExtension(aExtension, u".pfm");
}
