/*
 * Renders the effective user id as SID text: uid 1000 gives "S-1-22-1-1000".
 */
#include "platform/usersid.h"

#include <unistd.h>

#include <string>

namespace platform {

std::u16string CurrentUserSidString() {
  const std::string text = "S-1-22-1-" + std::to_string(static_cast<unsigned long>(geteuid()));
  // Widening byte by byte works because the text is ASCII only.
  return std::u16string(text.begin(), text.end());
}

}  // namespace platform
