// Case folding through the system's invariant-locale upper-case mapping: the
// same on every system whatever the user's locale.
#include <windows.h>

#include <climits>

#include "platform/casefold.h"

namespace platform {

std::u16string FoldCase(const std::u16string& aText) {
  if (aText.empty() || aText.size() > INT_MAX / 3) return aText;
  const auto* source = reinterpret_cast<LPCWSTR>(aText.data());
  const int sourceSize = static_cast<int>(aText.size());
  const int needed = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, source, sourceSize, nullptr, 0, nullptr,
                                   nullptr, 0);
  if (needed <= 0) return aText;
  std::u16string folded(static_cast<size_t>(needed), u'\0');
  const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, source, sourceSize,
                                    reinterpret_cast<LPWSTR>(folded.data()), needed, nullptr, nullptr, 0);
  if (written <= 0) return aText;
  folded.resize(static_cast<size_t>(written));
  return folded;
}

}  // namespace platform
