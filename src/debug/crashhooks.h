// The process-wide hooks through which a crash of the host process becomes
// an error report. Installed when the library loads, removed when it unloads;
// every hook passes the crash on to what was installed before it.
#pragma once

namespace crashhooks {

// Installs the hooks (again); true when they are in place.
bool Install() noexcept;
// Puts back what was there before, where ours are still the ones installed.
void Remove() noexcept;
bool Installed() noexcept;

}  // namespace crashhooks
