/*
 * On POSIX the ANSI code page is taken to be UTF-8.
 */
#include <string>

#include "platform/codepage.h"
#include "platform/platform.h"

namespace platform {

std::u16string AnsiToUtf16(const std::string& aBytes) { return Utf8ToUtf16(aBytes); }

}  // namespace platform
