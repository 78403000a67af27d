// Case folding through ICU: the full upper-case mapping of the root locale
// (no Turkic or other language rules), the counterpart of the Windows side's
// invariant upper case, so families sort alike on both.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <climits>

#include "platform/casefold.h"

namespace platform {

std::u16string FoldCase(const std::u16string& aText) {
  if (aText.empty() || aText.size() > INT32_MAX / 3) return aText;
  // The full mapping grows a code unit into at most three (U+0390 -> 3 units).
  std::u16string folded(aText.size() * 3, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToUpper(folded.data(), static_cast<int32_t>(folded.size()), aText.data(),
                                      static_cast<int32_t>(aText.size()), "", &status);
  if (U_FAILURE(status) || length < 0) return aText;
  folded.resize(static_cast<size_t>(length));
  return folded;
}

}  // namespace platform
