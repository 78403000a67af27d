/*
 * Table-driven checks of the text forms for settings values: floats, bounded integers and
 * booleans. Each To* reader returns success and writes its output only on success. Every row
 * therefore starts the output at a sentinel and checks that a failure leaves it untouched. The
 * float tables run again under a comma-decimal locale to show that neither direction follows the
 * locale.
 */
#include "utils/settingstext.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>

namespace {

using namespace settingstext;

struct FloatWriteCase {
  double value;
  const char16_t* text;
};

// Floats are written with 15 significant digits. 1234567890123456 needs sixteen digits, so it
// switches to exponent form. 99999999999999.99 rounds up to 100000000000000. Values below 1E-5 use
// an exponent, written with no plus sign or leading zeros.
const FloatWriteCase kFloatWrites[] = {
    {0.5, u"0.5"},
    {1e20, u"1E20"},
    {0.0, u"0"},
    {-0.0, u"0"},
    {1.0, u"1"},
    {-2.25, u"-2.25"},
    {123456789012345.0, u"123456789012345"},
    {1234567890123456.0, u"1.23456789012346E15"},
    {0.1, u"0.1"},
    {1.0 / 3.0, u"0.333333333333333"},
    {0.00001, u"0.00001"},
    {0.000001, u"1E-6"},
    {1.5e-7, u"1.5E-7"},
    {-1.5e300, u"-1.5E300"},
    {100.0, u"100"},
    {99999999999999.99, u"100000000000000"},
    {std::numeric_limits<double>::infinity(), u"INF"},
};

void ExpectFloatWrites() {
  for (const auto& c : kFloatWrites) {
    EXPECT_EQ(FromFloat(c.value), std::u16string(c.text)) << "value " << c.value;
  }
}

struct FloatReadCase {
  const char16_t* text;
  bool ok;
  double value;
};

// Signs, a bare leading or trailing point and a signed exponent are accepted. Commas, spaces,
// inf/nan, hex, an out-of-range exponent and a non-ASCII digit are rejected.
const FloatReadCase kFloatReads[] = {
    {u"0.5", true, 0.5},      {u"1E20", true, 1e20},    {u"1e-6", true, 1e-6},  {u"-2.25", true, -2.25},
    {u"+3", true, 3.0},       {u".5", true, 0.5},       {u"5.", true, 5.0},     {u"1.5E+3", true, 1500.0},
    {u"0,5", false, 0},       {u"", false, 0},          {u".", false, 0},       {u"1e", false, 0},
    {u"inf", false, 0},       {u"nan", false, 0},       {u"0x10", false, 0},    {u" 1", false, 0},
    {u"1 ", false, 0},        {u"1e999", false, 0},     {u"1.2.3", false, 0},   {u"\u0661", false, 0},
};

void ExpectFloatReads() {
  for (const auto& c : kFloatReads) {
    double value = -42;
    EXPECT_EQ(ToFloat(c.text, value), c.ok) << "text case value " << c.value;
    EXPECT_EQ(value, c.ok ? c.value : -42);
  }
}

TEST(SettingsText, FloatWrittenInGeneralFormatWithPoint) { ExpectFloatWrites(); }

TEST(SettingsText, FloatReadAcceptsDecimalWithPointOnly) { ExpectFloatReads(); }

TEST(SettingsText, FloatTextRoundTripsFifteenDigits) {
  for (double v : {0.1, 2.5e-9, 6.02214076e23, -7.0 / 9.0, 12345.678901234}) {
    double back = 0;
    ASSERT_TRUE(ToFloat(FromFloat(v), back));
    // Fifteen significant digits keep the relative error under 1e-14.
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14);
  }
}

// The host program may run under a locale whose decimal separator is a comma;
// neither direction may follow it.
TEST(SettingsText, FloatTextIgnoresACommaDecimalLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* chosen = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE", "German"}) {
    if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
      chosen = name;
      break;
    }
  }
#if defined(_WIN32)
  if (!chosen) {
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "this wine offers no comma-decimal C runtime locale";
  }
#else
  ASSERT_NE(chosen, nullptr) << "no de_DE locale: run make deps";
#endif
  std::locale savedGlobal;
  try {
    // The C++ global locale is set as well as the C one. A name the C++ library rejects is
    // ignored, because the probe below only needs the C runtime locale.
    std::locale::global(std::locale(chosen));
  } catch (const std::exception&) {
    // The C++ library may not know the name even when the C runtime does.
  }
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5") << "the locale did not take effect";
  ExpectFloatWrites();
  ExpectFloatReads();
  // Both the C++ and C locales are restored so that later tests run under the saved settings.
  std::locale::global(savedGlobal);
  std::setlocale(LC_ALL, saved.c_str());
}

struct IntCase {
  const char16_t* text;
  bool ok32;
  int64_t value32;
  bool ok64;
  int64_t value64;
};

// Hex takes a "$" or "0x" prefix after an optional sign ("-$10" is -16), and a prefix with no
// digits fails. The bounds decide range: 2147483648 passes only when the maximum is INT64_MAX.
const IntCase kIntReads[] = {
    {u"0", true, 0, true, 0},
    {u"-17", true, -17, true, -17},
    {u"+17", true, 17, true, 17},
    {u"2147483647", true, 2147483647, true, 2147483647},
    {u"2147483648", false, 0, true, 2147483648LL},
    {u"-2147483648", true, INT32_MIN, true, INT32_MIN},
    {u"-2147483649", false, 0, true, -2147483649LL},
    {u"5000000000", false, 0, true, 5000000000LL},
    {u"9223372036854775807", false, 0, true, INT64_MAX},
    {u"-9223372036854775808", false, 0, true, INT64_MIN},
    {u"9223372036854775808", false, 0, false, 0},
    {u"$1F", true, 31, true, 31},
    {u"0x1f", true, 31, true, 31},
    {u"-$10", true, -16, true, -16},
    {u"0x", false, 0, false, 0},
    {u"$", false, 0, false, 0},
    {u"abc", false, 0, false, 0},
    {u"1.5", false, 0, false, 0},
    {u"", false, 0, false, 0},
    {u"-", false, 0, false, 0},
    {u" 1", false, 0, false, 0},
    {u"12a", false, 0, false, 0},
};

TEST(SettingsText, IntegerReadsTable) {
  for (const auto& c : kIntReads) {
    int64_t v32 = -99, v64 = -99;
    EXPECT_EQ(ToInt(c.text, INT32_MIN, INT32_MAX, v32), c.ok32) << "32-bit case " << c.value64;
    EXPECT_EQ(v32, c.ok32 ? c.value32 : -99);
    EXPECT_EQ(ToInt(c.text, INT64_MIN, INT64_MAX, v64), c.ok64) << "64-bit case " << c.value64;
    EXPECT_EQ(v64, c.ok64 ? c.value64 : -99);
  }
  EXPECT_EQ(FromInt(-42), u"-42");
  EXPECT_EQ(FromInt(INT64_MIN), u"-9223372036854775808");
}

struct BoolCase {
  const char16_t* text;
  bool ok;
  bool value;
};

// Any number parses, nonzero as true ("2.5") and zero as false ("0.0"). "true" and "false" match
// regardless of case.
const BoolCase kBoolReads[] = {
    {u"1", true, true},      {u"-1", true, true},   {u"true", true, true},  {u"TRUE", true, true},
    {u"tRuE", true, true},   {u"0", true, false},   {u"False", true, false}, {u"0.0", true, false},
    {u"2.5", true, true},    {u"yes", false, false}, {u"", false, false},    {u"truex", false, false},
};

TEST(SettingsText, BooleanTable) {
  EXPECT_EQ(FromBool(true), u"-1");
  EXPECT_EQ(FromBool(false), u"0");
  for (const auto& c : kBoolReads) {
    // Starting from both true and false shows that a failed read writes nothing.
    bool untouchedTrue = true, untouchedFalse = false;
    EXPECT_EQ(ToBool(c.text, untouchedTrue), c.ok);
    EXPECT_EQ(ToBool(c.text, untouchedFalse), c.ok);
    EXPECT_EQ(untouchedTrue, c.ok ? c.value : true);
    EXPECT_EQ(untouchedFalse, c.ok ? c.value : false);
  }
}

}  // namespace
