#include <gtest/gtest.h>

#include <string>

#include "platform/textconvert.h"

namespace {

// One output string through a run of names, as a folder listing uses it: each
// conversion replaces the whole previous text, whether the new name is longer
// or shorter, plain ASCII or not, and malformed bytes become U+FFFD.
TEST(PlatformTextConvert, AssignReplacesTheKeptStringWithEachName) {
  struct Case {
    const char* utf8;
    std::u16string expected;
  };
  const Case cases[] = {
      {"a-rather-long-ascii-name.ttf", u"a-rather-long-ascii-name.ttf"},
      {"x.otf", u"x.otf"},  // shorter than the text before it
      {"", u""},
      {"caf\xC3\xA9-\xE2\x82\xAC.ttf", u"caf\u00e9-\u20ac.ttf"},  // ASCII first, then two- and three-byte forms
      {"\xF0\x9F\x98\x80", u"\U0001F600"},                         // a surrogate pair
      {"ab\xC0" "cd", u"ab\uFFFD" "cd"},                            // a lone lead byte after ASCII
      {"ab\xE2\x82", u"ab\uFFFD\uFFFD"},                            // cut short at the end
      {"Z", u"Z"},
  };
  std::u16string out = u"text left from before";
  for (const Case& c : cases) {
    platform::AssignUtf8ToUtf16(c.utf8, out);
    EXPECT_EQ(c.expected, out) << c.utf8;
  }
}

}  // namespace
