// The text form of typed setting values: every setting is stored as text, and
// typed reads and writes convert through these functions.
//
// Floating-point text is the same in every host: "." as the decimal
// separator, no digit grouping, whatever locale the host program runs under.
// None of these functions consults the C or C++ locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace settingstext {

// "-1" for true, "0" for false.
std::u16string FromBool(bool aValue);
// Decimal, with a minus sign when negative.
std::u16string FromInt(int64_t aValue);
// General format with at most 15 significant digits: fixed notation while the
// decimal exponent lies in [-5, 15), otherwise "E" and a signed power of ten
// ("0.5", "1E20", "1.5E-7"). NaN and infinities as "NAN", "INF", "-INF".
std::u16string FromFloat(double aValue);

// A number (nonzero true, zero false), or "True"/"False" in any letter case.
bool ToBool(std::u16string_view aText, bool& aValue);
// Decimal with optional sign; "$", "0x" or "0X" after the sign marks
// hexadecimal. The value must fit the range [aMin, aMax]; no whitespace.
bool ToInt(std::u16string_view aText, int64_t aMin, int64_t aMax, int64_t& aValue);
// A decimal number with "." and an optional exponent ("e" or "E", signed).
// Out-of-range magnitudes fail; no whitespace, no hexadecimal, no NaN or INF.
bool ToFloat(std::u16string_view aText, double& aValue);

}  // namespace settingstext
