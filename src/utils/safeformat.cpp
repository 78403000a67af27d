/*
 * Renders a format string with typed arguments into UTF-8 text. Each TFormatArg carries a kind
 * that the conversion letter must match. FormatArgs walks the format once: for each '%' spec it
 * reads an optional argument index, alignment, width and precision (either may come from an
 * argument through '*'), then converts one argument and pads it. A mismatch or malformed spec
 * throws EConvertError; SafeFormatArgs catches every exception and returns a message or an empty
 * string instead.
 */
#include "utils/safeformat.h"

#include <cstdio>
#include <exception>

#include "platform/platform.h"
#include "utils/exceptions.h"

TFormatArg::TFormatArg(const std::u16string& aValue)
    : fKind(Kind::kText), fSigned(0), fOwnedText(platform::Utf16ToUtf8(aValue)) {
  fText = fOwnedText;
}

namespace {

[[noreturn]] void Invalid(std::string_view aFormat) {
  // The message quotes the whole format, not the failing spec alone.
  throw EConvertError("Format '" + std::string(aFormat) + "' invalid or incompatible with argument");
}

void Pad(std::string& aOut, const std::string& aValue, int aWidth, bool aLeft) {
  // Width only pads and never truncates. Example: "42" at width 5 gives "   42", or "42   " when
  // left-aligned.
  const int fill = aWidth - static_cast<int>(aValue.size());
  if (fill > 0 && !aLeft) aOut.append(static_cast<size_t>(fill), ' ');
  aOut += aValue;
  if (fill > 0 && aLeft) aOut.append(static_cast<size_t>(fill), ' ');
}

std::string Digits(uint64_t aValue, unsigned aBase) {
  char buffer[32];
  // Digits are written from the end of the buffer; 32 chars holds the 20 decimal digits of the
  // largest uint64_t.
  int pos = 32;
  // The do-while loop makes 0 produce "0" rather than an empty string.
  do {
    const unsigned digit = static_cast<unsigned>(aValue % aBase);
    buffer[--pos] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    aValue /= aBase;
  } while (aValue != 0);
  return std::string(buffer + pos, buffer + 32);
}

// Precision on integers is a minimum digit count (zero padded).
std::string ZeroPad(std::string aDigits, int aPrecision) {
  // Example: "7" with precision 3 gives "007"; a precision of -1 or 0 leaves the digits unchanged.
  if (aPrecision > static_cast<int>(aDigits.size())) aDigits.insert(0, static_cast<size_t>(aPrecision) - aDigits.size(), '0');
  return aDigits;
}

std::string FloatText(char aType, double aValue, int aPrecision) {
  char pattern[8] = "%.*f";
  // Without a precision, 'f', 'n' and 'm' use 2 decimals and 'e' and 'g' use 15.
  int precision = aPrecision < 0 ? 2 : aPrecision;
  switch (aType) {
    case 'e': pattern[3] = 'E'; precision = aPrecision < 0 ? 15 : aPrecision; break;
    case 'g': pattern[3] = 'G'; precision = aPrecision < 0 ? 15 : aPrecision; break;
    default: break;
  }
  char buffer[512];
  // The precision is clamped to 300 decimals before it goes to snprintf.
  std::snprintf(buffer, sizeof buffer, pattern, precision > 300 ? 300 : precision, aValue);
  std::string text(buffer);
  if (aType == 'n' || aType == 'm') {  // thousands separators
    const size_t dot = text.find('.');
    size_t end = dot == std::string::npos ? text.size() : dot;
    const size_t begin = (!text.empty() && text[0] == '-') ? 1 : 0;
    // Inserts separators right to left. Example: "1234567.89" gets commas at 4, then at 1, giving
    // "1,234,567.89"; begin skips a leading '-'.
    for (size_t i = end; i > begin + 3; i -= 3) text.insert(i - 3, ",");
  }
  return text;
}

}  // namespace

std::string FormatArgs(std::string_view aFormat, const TFormatArg* aArgs, size_t aCount) {
  std::string out;
  size_t next = 0;  // next argument index
  for (size_t i = 0; i < aFormat.size(); ++i) {
    const char c = aFormat[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A '%' at the very end of the format is an error.
    if (++i >= aFormat.size()) Invalid(aFormat);
    if (aFormat[i] == '%') {
      out += '%';
      continue;
    }
    // [index:][-][width][.prec]type ; '*' takes width/precision from an argument.
    auto number = [&](int& aValue) {
      if (i < aFormat.size() && aFormat[i] == '*') {
        // A '*' consumes the next argument, which must be signed.
        if (next >= aCount || aArgs[next].kind() != TFormatArg::Kind::kSigned) Invalid(aFormat);
        aValue = static_cast<int>(aArgs[next++].AsSigned());
        ++i;
        return true;
      }
      bool any = false;
      aValue = 0;
      while (i < aFormat.size() && aFormat[i] >= '0' && aFormat[i] <= '9') {
        // Once the value reaches 100000, further digits are consumed but no longer added, so the
        // int cannot overflow.
        if (aValue < 100000) aValue = aValue * 10 + (aFormat[i] - '0');
        ++i;
        any = true;
      }
      return any;
    };
    int value = 0;
    const size_t mark = i;
    // "%2:d" resets the argument cursor to 2; digits with no ':' after them are rewound and parsed
    // again as the width.
    if (number(value) && i < aFormat.size() && aFormat[i] == ':') {
      next = static_cast<size_t>(value);
      ++i;
    } else {
      i = mark;
    }
    bool left = false;
    if (i < aFormat.size() && aFormat[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    number(width);
    int precision = -1;
    if (i < aFormat.size() && aFormat[i] == '.') {
      ++i;
      // A '.' with no digits after it means precision 0.
      if (!number(precision)) precision = 0;
    }
    if (i >= aFormat.size()) Invalid(aFormat);
    // Setting bit 0x20 lowercases an ASCII letter, so 'D' and 'd' match the same case.
    const char type = static_cast<char>(aFormat[i] | 0x20);  // types are case-insensitive
    if (next >= aCount) Invalid(aFormat);
    const TFormatArg& arg = aArgs[next++];
    std::string text;
    switch (type) {
      case 'd':
        if (arg.kind() == TFormatArg::Kind::kSigned) {
          const int64_t v = arg.AsSigned();
          // The magnitude is computed in unsigned arithmetic, so INT64_MIN still yields its
          // digits.
          const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
          text = (v < 0 ? "-" : "") + ZeroPad(Digits(magnitude, 10), precision);
        } else if (arg.kind() == TFormatArg::Kind::kUnsigned) {
          text = ZeroPad(Digits(arg.AsUnsigned(), 10), precision);
        } else {
          Invalid(aFormat);
        }
        break;
      case 'u':
        if (arg.kind() == TFormatArg::Kind::kSigned) {
          // A signed argument under 'u' keeps its low 32 bits: -1 prints 4294967295.
          text = ZeroPad(Digits(static_cast<uint32_t>(arg.AsSigned()), 10), precision);
        } else if (arg.kind() == TFormatArg::Kind::kUnsigned) {
          text = ZeroPad(Digits(arg.AsUnsigned(), 10), precision);
        } else {
          Invalid(aFormat);
        }
        break;
      case 'x':
        if (arg.kind() == TFormatArg::Kind::kSigned) {
          const int64_t v = arg.AsSigned();
          // A negative 32-bit value prints as its 32-bit pattern.
          const uint64_t bits = (v >= INT32_MIN && v < 0) ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
          text = ZeroPad(Digits(bits, 16), precision);
        } else if (arg.kind() == TFormatArg::Kind::kUnsigned) {
          text = ZeroPad(Digits(arg.AsUnsigned(), 16), precision);
        } else if (arg.kind() == TFormatArg::Kind::kPointer) {
          text = ZeroPad(Digits(reinterpret_cast<uintptr_t>(arg.AsPointer()), 16), precision);
        } else {
          Invalid(aFormat);
        }
        break;
      case 'e': case 'f': case 'g': case 'n': case 'm':
        if (arg.kind() == TFormatArg::Kind::kFloat) {
          text = FloatText(type, arg.AsFloat(), precision);
        } else {
          Invalid(aFormat);
        }
        break;
      case 'p':
        if (arg.kind() != TFormatArg::Kind::kPointer) Invalid(aFormat);
        // Pointers are always zero-padded to two hex digits per byte, e.g. 16 digits on a 64-bit
        // target.
        text = ZeroPad(Digits(reinterpret_cast<uintptr_t>(arg.AsPointer()), 16), static_cast<int>(sizeof(void*) * 2));
        break;
      case 's':
        if (arg.kind() != TFormatArg::Kind::kText) Invalid(aFormat);
        text = std::string(arg.AsText());
        // For text, precision is a maximum length: "%.3s" of "abcdef" gives "abc".
        if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(static_cast<size_t>(precision));
        break;
      default:
        Invalid(aFormat);
    }
    // Padding is applied after the conversion, so zero padding from the precision counts toward
    // the width.
    Pad(out, text, width, left);
  }
  return out;
}

std::string SafeFormatArgs(std::string_view aFormat, const TFormatArg* aArgs, size_t aCount) noexcept {
  try {
    // The inner handlers build a description of the failure; the outer catch-all keeps the
    // function noexcept if building it throws.
    try {
      return FormatArgs(aFormat, aArgs, aCount);
    } catch (const EConvertError& e) {
      return "Format raised an EConvertError exception for " + std::string(aFormat) + " Message: " + e.Message();
    } catch (const std::exception& e) {
      return "Format raised an Exception for " + std::string(aFormat) + " Message: " + e.what();
    }
  } catch (...) {
    // Even building the error text failed (out of memory): give back nothing.
    return std::string();
  }
}
