/*
 * Checks SafeFormat, which fills a format string from typed arguments and, when a directive does
 * not fit its argument, returns a message text instead of raising.
 */
#include "utils/safeformat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FormatCase {
  const char* name;
  std::string expected;
  std::string actual;
};

TEST(SafeFormat, FormatsTypedArguments) {
  // "%x" of -1 gives eight digits, so hex uses the 32-bit pattern; "%1:s %0:s" picks arguments by
  // zero-based index; a UTF-16 argument comes out as UTF-8 bytes.
  const FormatCase cases[] = {
      {"decimal", "a 5 b", SafeFormat("a %d b", 5)},
      {"negative", "-12", SafeFormat("%d", -12)},
      {"text", "x=ab.", SafeFormat("x=%s.", std::string("ab"))},
      {"upper hex with precision", "0x0000BEEF", SafeFormat("0x%.8x", 0xBEEFu)},
      {"hex of negative 32-bit", "FFFFFFFF", SafeFormat("%x", -1)},
      {"width right", "   7", SafeFormat("%4d", 7)},
      {"width left", "7   |", SafeFormat("%-4d|", 7)},
      {"percent", "100%", SafeFormat("%d%%", 100)},
      {"index", "b a", SafeFormat("%1:s %0:s", "a", "b")},
      {"fixed", "3.14", SafeFormat("%.2f", 3.14159)},
      {"unsigned 64", "18446744073709551615", SafeFormat("%d", UINT64_MAX)},
      {"utf16 text", "h\xC3\xA9", SafeFormat("%s", std::u16string(u"h\u00e9"))},
      {"no args", "plain", SafeFormat("plain")},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.expected, c.actual) << c.name;
}

TEST(SafeFormat, MismatchBecomesConvertErrorText) {
  // The returned text quotes the format string twice. A missing argument and a lone trailing
  // percent sign get the same text as a type mismatch.
  EXPECT_EQ("Format raised an EConvertError exception for %d Message: Format '%d' invalid or incompatible with argument",
            SafeFormat("%d", "text"));
  EXPECT_EQ("Format raised an EConvertError exception for %s %s Message: Format '%s %s' invalid or incompatible with argument",
            SafeFormat("%s %s", "only one"));
  EXPECT_EQ("Format raised an EConvertError exception for trailing % Message: Format 'trailing %' invalid or incompatible with argument",
            SafeFormat("trailing %"));
}

}  // namespace
