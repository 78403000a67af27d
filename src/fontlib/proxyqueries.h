// Whether the proxy program runs, and whether it is connected to the service:
// it holds one named mutex while it runs and another while it is connected,
// and the library only looks whether they exist.
#pragma once

#include <string>

// Held by the proxy program while it runs.
inline constexpr char16_t kProxyRunningMutexName[] = u"Global\\{38A8A09F-20A8-4664-A860-94EF3E5FE39B}";
// Held by the proxy program while it is connected to the service.
inline constexpr char16_t kProxyConnectedMutexName[] = u"Global\\{38A8A09F-20A8-4664-A860-94EF3E5FE39C}";

// Whether named mutex aName exists: opened for waiting only (synchronize
// access, not inheritable) and closed again at once. Any failure to open it
// (absent, access denied) is false. Raises nothing.
bool ProxyMutexExists(const std::u16string& aName) noexcept;
