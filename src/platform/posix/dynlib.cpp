#include <dlfcn.h>

#include <atomic>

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

namespace {
std::atomic<bool> gPinned{false};
}  // namespace

bool PinOwnModule() noexcept {
  if (gPinned.load(std::memory_order_acquire)) return true;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PinOwnModule), &info) == 0 || info.dli_fname == nullptr) return false;
  // A second reference that is never dropped, and RTLD_NODELETE: dlclose of
  // the host's reference no longer unmaps the library. (For a program the
  // lookup finds nothing to pin; a program is never unloaded anyway.)
  dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  gPinned.store(true, std::memory_order_release);
  return true;
}

bool OwnModulePinned() noexcept { return gPinned.load(std::memory_order_acquire); }

bool ProcessExiting() noexcept { return false; }

}  // namespace platform
