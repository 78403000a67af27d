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

}  // namespace platform
