/*
 * Converts text in the system's active ANSI code page to UTF-16, asking MultiByteToWideChar for
 * the length first and then filling a string of exactly that size. Empty or unconvertible input
 * gives an empty string, and input over INT_MAX bytes throws.
 */
#include <windows.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "platform/codepage.h"

namespace platform {

std::u16string AnsiToUtf16(const std::string& aBytes) {
  if (aBytes.empty()) return {};
  if (aBytes.size() > static_cast<size_t>(INT_MAX)) throw std::length_error("AnsiToUtf16: text too long");
  const int length = static_cast<int>(aBytes.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, aBytes.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::u16string out(static_cast<size_t>(units), u'\0');
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 code units");
  MultiByteToWideChar(CP_ACP, 0, aBytes.data(), length, reinterpret_cast<wchar_t*>(out.data()), units);
  return out;
}

}  // namespace platform
