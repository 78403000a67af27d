#include <dlfcn.h>

#include "platform/dynlib.h"

namespace platform {

DynLib* DynLibLoad(const std::string& aPath, std::string& aError) {
  void* handle = dlopen(aPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    aError = text != nullptr ? text : "dlopen failed";
  }
  return static_cast<DynLib*>(handle);
}

void* DynLibSymbol(DynLib* aLib, const char* aName) { return aLib != nullptr ? dlsym(aLib, aName) : nullptr; }

void DynLibFree(DynLib* aLib) {
  if (aLib != nullptr) dlclose(aLib);
}

}  // namespace platform
