#include <gtest/gtest.h>

#include <string>

#include "fontlib/unclocator/utils.h"

namespace {

// Which listed names count as fonts: the last dot of the bare name decides,
// in any case; a dot in a folder part of the name does not.
TEST(UNCFontFormats, AFileIsAFontByTheExtensionAfterItsLastDot) {
  struct Case {
    std::u16string name;
    std::u16string extension;
    bool registered;
  };
  const Case cases[] = {
      {u"Arial.ttf", u".ttf", true},
      {u"ARIAL.TTF", u".TTF", true},
      {u"x.Otf", u".Otf", true},
      {u"pair.ttc", u".ttc", true},
      {u"type1.PfM", u".PfM", true},
      {u"type1.pfb", u".pfb", false},  // travels with its .pfm only
      {u"notes.ttf.txt", u".txt", false},
      {u"font.ttfx", u".ttfx", false},
      {u"font.tt", u".tt", false},
      {u"ttf", u"", false},
      {u".ttf", u".ttf", true},  // a hidden file's name is all extension
      {u"dir.ttf\\plain", u"", false},
      {u"dir.ttf/plain", u"", false},
      {u"ends.", u".", false},
      {u"", u"", false},
  };
  for (const Case& c : cases) {
    const std::u16string_view extension = TFontFormats::Extension(c.name);
    EXPECT_EQ(c.extension, extension);
    EXPECT_EQ(c.registered, TFontFormats::Registered(extension)) << std::string(c.name.begin(), c.name.end());
  }
  EXPECT_TRUE(TFontFormats::IsExtension(u".PFM", u".pfm"));
  EXPECT_FALSE(TFontFormats::IsExtension(u".pfmx", u".pfm"));
  EXPECT_FALSE(TFontFormats::IsExtension(u".pfb", u".pfm"));
}

}  // namespace
