/*
 * Converts setting values between native types and their stored UTF-16 text. Writers produce ASCII
 * only: decimal integers, booleans as -1 or 0, and doubles with 15 significant digits in plain or
 * E notation. Readers first narrow the text to ASCII, then accept bounded decimal or $/0x
 * hexadecimal integers, a strict decimal floating grammar, and for booleans any integer, any
 * number or true/false in any case.
 */
#include "utils/settingstext.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace settingstext {
namespace {

// ASCII text to UTF-16 (the conversions only produce ASCII).
std::u16string Widen(std::string_view aText) { return std::u16string(aText.begin(), aText.end()); }

// UTF-16 to ASCII; false for any code unit outside ASCII or above aMaxLength
// units (a number longer than that is not one the store writes or needs).
bool Narrow(std::u16string_view aText, std::string& aOut) {
  // Refusing empty text lets ToInt and ToFloat read text[0] without a length check.
  constexpr size_t kMaxLength = 400;
  if (aText.empty() || aText.size() > kMaxLength) return false;
  aOut.resize(aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] == 0 || aText[i] > 0x7F) return false;
    aOut[i] = static_cast<char>(aText[i]);
  }
  return true;
}

bool EqualsIgnoringAsciiCase(std::u16string_view aText, std::string_view aWord) {
  if (aText.size() != aWord.size()) return false;
  for (size_t i = 0; i < aText.size(); ++i) {
    char16_t c = aText[i];
    // Only the text side is folded, so the word must be given in lower case; "TRUE" then matches
    // "true".
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<unsigned char>(aWord[i])) return false;
  }
  return true;
}

}  // namespace

std::u16string FromBool(bool aValue) { return aValue ? u"-1" : u"0"; }

std::u16string FromInt(int64_t aValue) {
  // The longest int64, "-9223372036854775808", needs 20 chars, so to_chars cannot run out of room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, aValue);
  return Widen(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

std::u16string FromFloat(double aValue) {
  if (std::isnan(aValue)) return u"NAN";
  if (std::isinf(aValue)) return aValue < 0 ? u"-INF" : u"INF";
  // From here on only finite non-zero values reach the digit logic.
  if (aValue == 0) return u"0";

  // Round to 15 significant digits first: the exponent that decides the
  // notation is the one of the rounded value ("d.dddddddddddddde±x").
  char buffer[40];
  // Precision 14 in scientific form gives 15 rounded significant digits: 123.456 becomes
  // "1.23456000000000e+02", digits "123456", exponent 2.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, aValue, std::chars_format::scientific, 14);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t ePos = text.find('e');
  const bool negative = text[0] == '-';
  std::string digits;  // the 15 significant digits, then trailing zeros dropped
  for (char c : text.substr(0, ePos)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

  std::string out = negative ? "-" : "";
  // E notation has no plus sign or padding: 1e20 gives "1E20", 1.5e-7 gives "1.5E-7".
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    // Exponent -3 with digits "25" gives two leading zeros: "0.0025".
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    // exponent + 1 digits go before the point, padded with zeros when short: 1200 has digits "12",
    // exponent 3, and gives "1200".
    const size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits;
      out.append(intDigits - digits.size(), '0');
    } else {
      out.append(digits, 0, intDigits);
      out += '.';
      out.append(digits, intDigits, std::string::npos);
    }
  }
  return Widen(out);
}

bool ToInt(std::u16string_view aText, int64_t aMin, int64_t aMax, int64_t& aValue) {
  std::string text;
  if (!Narrow(aText, text)) return false;
  size_t pos = 0;
  bool negative = false;
  if (text[pos] == '-' || text[pos] == '+') {
    negative = text[pos] == '-';
    ++pos;
  }
  int base = 10;
  // The prefix follows the sign, so "-$FF" gives -255; a lone sign or prefix fails the length
  // check below.
  if (pos < text.size() && text[pos] == '$') {
    base = 16;
    ++pos;
  } else if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos >= text.size()) return false;
  uint64_t magnitude = 0;
  const char* first = text.data() + pos;
  const char* last = text.data() + text.size();
  const auto result = std::from_chars(first, last, magnitude, base);
  if (result.ec != std::errc() || result.ptr != last) return false;
  // Range check on the magnitude before any signed arithmetic.
  if (negative) {
    // The magnitude of aMin without overflow: for the int64 minimum this is 2^63, which only aMin
    // itself may take.
    const uint64_t limit = static_cast<uint64_t>(-(aMin + 1)) + 1;
    if (magnitude > limit) return false;
    aValue = magnitude == limit ? aMin : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(aMax)) return false;
    aValue = static_cast<int64_t>(magnitude);
  }
  return true;
}

bool ToFloat(std::u16string_view aText, double& aValue) {
  std::string text;
  if (!Narrow(aText, text)) return false;
  // Check the grammar ourselves: from_chars would also take "inf", "nan" and
  // hexadecimal forms, which are not setting text.
  size_t pos = 0;
  // A mantissa needs at least one digit overall and an exponent at least one digit: ".5" and "5."
  // pass, "." and "1e" fail.
  const size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  pos = start;
  size_t mantissaDigits = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos, ++mantissaDigits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
    size_t exponentDigits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (pos != text.size()) return false;

  // from_chars takes no leading "+" and reads a leading "-" itself.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  double value = 0;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != last) return false;
  aValue = value;
  return true;
}

bool ToBool(std::u16string_view aText, bool& aValue) {
  int64_t integer = 0;
  // Integer first, then number, then words: "2" and "0.5" give true, "0.0" false, and "yes" fails
  // with aValue untouched.
  if (ToInt(aText, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), integer)) {
    aValue = integer != 0;
    return true;
  }
  double number = 0;
  if (ToFloat(aText, number)) {
    aValue = number != 0;
    return true;
  }
  if (EqualsIgnoringAsciiCase(aText, "true")) {
    aValue = true;
    return true;
  }
  if (EqualsIgnoringAsciiCase(aText, "false")) {
    aValue = false;
    return true;
  }
  return false;
}

}  // namespace settingstext
