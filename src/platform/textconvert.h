// Text conversion into a string the caller keeps: the counterpart of
// platform.h's Utf8ToUtf16 for loops over many names, which then allocate only
// when a name outgrows the longest before it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Utf8ToUtf16 of aText into aOut, replacing its text and keeping its storage.
void AssignUtf8ToUtf16(std::string_view aText, std::u16string& aOut);

}  // namespace platform
