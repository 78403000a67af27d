/*
 * Loads, queries and frees libraries through LoadLibraryW and GetProcAddress, with a DynLib* being
 * the HMODULE itself. It also pins this module in memory once and asks ntdll whether the process
 * is shutting down.
 */
#include <windows.h>

#include <atomic>

#include "platform/dynlib.h"
#include "platform/platform.h"

namespace platform {

// On failure it returns null and writes the system's error text into aError. On success aError is
// left as it was.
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

namespace {
std::atomic<bool> gPinned{false};
}  // namespace

bool PinOwnModule() noexcept {
  if (gPinned.load(std::memory_order_acquire)) return true;
  HMODULE module = nullptr;
  // The pin flag keeps the module loaded until the process ends, so later FreeLibrary calls cannot
  // unload the code that is running. The address of this function names the module.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCWSTR>(&PinOwnModule), &module)) {
    return false;
  }
  gPinned.store(true, std::memory_order_release);
  return true;
}

bool OwnModulePinned() noexcept { return gPinned.load(std::memory_order_acquire); }

bool ProcessExiting() noexcept {
  // ntdll's own answer; it is there on every Windows and under wine.
  using TShutdownInProgress = BOOLEAN(NTAPI*)();
  // The export is looked up once; when it is missing, the answer is always false.
  static const auto query = reinterpret_cast<TShutdownInProgress>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
  return query != nullptr && query() != 0;
}

}  // namespace platform
