#include "debug/crashhooks.h"

namespace crashhooks {

bool Install() noexcept { return false; }
void Remove() noexcept {}
bool Installed() noexcept { return false; }

}  // namespace crashhooks
