// The session user's security identifier in its string form ("S-1-5-21-...").
#pragma once

#include <string>

namespace platform {

// Windows: the user of the calling thread's access token, or of the process's
// token when the thread has none. POSIX: the Unix user mapped as SMB does it,
// "S-1-22-1-<uid>". Empty when the token cannot be read.
std::u16string CurrentUserSidString();

}  // namespace platform
