// Loading a shared library at run time and finding its exports by plain name
// (LoadLibraryW / GetProcAddress, dlopen / dlsym).
#pragma once

#include <string>

namespace platform {

struct DynLib;  // opaque

// Loads the library at aPath (UTF-8); null and aError set on failure.
DynLib* DynLibLoad(const std::string& aPath, std::string& aError);
// The address of the export aName, or null.
void* DynLibSymbol(DynLib* aLib, const char* aName);
void DynLibFree(DynLib* aLib);

// The module that holds this code (the shared library, or the program it is
// linked into) stays mapped until the process ends: FreeLibrary / dlclose no
// longer unload it. Done once, by the first thread start: from then on code of
// the module may be running on threads that nobody waits for at unload.
// Returns whether the module is pinned (false when the system refused).
bool PinOwnModule() noexcept;
bool OwnModulePinned() noexcept;
// The process is ending (Windows: static destructors run from
// DLL_PROCESS_DETACH at exit, the other threads are already gone). False on
// POSIX, where exit runs the destructors with the other threads still there.
bool ProcessExiting() noexcept;

}  // namespace platform
