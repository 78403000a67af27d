// The system's ANSI code page: the 8-bit text some older values still carry.
#pragma once

#include <string>

namespace platform {

// Converts 8-bit text in the system ANSI code page to UTF-16. On Windows that is
// the active code page (CP_ACP). POSIX systems have no ANSI code page; their
// locale text is UTF-8, so the bytes are read as UTF-8 there (invalid
// sequences become U+FFFD). Raises std::length_error for text over 2 GiB.
std::u16string AnsiToUtf16(const std::string& aBytes);

}  // namespace platform
