#include "platform/fileversion.h"

namespace platform {

// ELF files have no version resource.
FileVersionInfo FileVersionRead(const std::string&) { return {}; }

}  // namespace platform
