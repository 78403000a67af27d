// Case folding of names (font face names) by the full Unicode rules, the same
// in every locale: two names that differ only in case fold to the same text,
// and an ordinal comparison of folded texts orders them the same everywhere.
#pragma once

#include <string>

namespace platform {

// Windows: LCMapStringEx with the invariant locale and LCMAP_UPPERCASE (the
// system's own case mapping). POSIX: ICU's full upper-case mapping of the root
// locale (u_strToUpper with ""), which also maps ß to SS. Text that cannot be folded (an
// unpaired surrogate ICU refuses, a failing call) is returned unchanged.
std::u16string FoldCase(const std::u16string& aText);

}  // namespace platform
