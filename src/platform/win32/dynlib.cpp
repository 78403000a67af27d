#include <windows.h>

#include "platform/dynlib.h"
#include "platform/platform.h"

namespace platform {

DynLib* DynLibLoad(const std::string& aPath, std::string& aError) {
  const std::u16string wide = Utf8ToUtf16(aPath);
  HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t*>(wide.c_str()));
  if (module == nullptr) aError = ErrorText(GetLastError());
  return reinterpret_cast<DynLib*>(module);
}

void* DynLibSymbol(DynLib* aLib, const char* aName) {
  if (aLib == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(aLib), aName));
}

void DynLibFree(DynLib* aLib) {
  if (aLib != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(aLib));
}

}  // namespace platform
