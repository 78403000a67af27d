// Named mutexes on Windows.
//
// Every account may open the mutex and wait on it (SYNCHRONIZE), but only its
// creator's account and administrators get full control: a present-but-empty
// access list would also let any account change its owner and access list.
#include <windows.h>
#include <sddl.h>

#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

// D: the DACL. Everyone (WD): SYNCHRONIZE | MUTEX_MODIFY_STATE (0x00100001), so
// any account can open, wait on and release the mutex; creator owner (CO),
// SYSTEM (SY) and administrators (BA): all access.
constexpr wchar_t kMutexSddl[] = L"D:(A;;0x00100001;;;WD)(A;;GA;;;CO)(A;;GA;;;SY)(A;;GA;;;BA)";

// Built once per process; its descriptor lives until the process ends.
SECURITY_ATTRIBUTES* MutexSecurityAttributes() {
  static SECURITY_ATTRIBUTES attributes = [] {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;  // as the original open attributes: inheritable
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kMutexSddl, SDDL_REVISION_1, &descriptor, nullptr)) {
      sa.lpSecurityDescriptor = descriptor;
    }
    return sa;
  }();
  return attributes.lpSecurityDescriptor != nullptr ? &attributes : nullptr;
}

}  // namespace

MutexCreateResult MutexCreate(const std::u16string& aName) {
  MutexCreateResult result;
  ::SetLastError(0);
  const wchar_t* name = aName.empty() ? nullptr : reinterpret_cast<const wchar_t*>(aName.c_str());
  result.handle = CreateMutexW(aName.empty() ? nullptr : MutexSecurityAttributes(), FALSE, name);
  result.error = GetLastError();
  return result;
}

MutexCreateResult MutexOpen(const std::u16string& aName) {
  MutexCreateResult result;
  result.handle = OpenMutexW(SYNCHRONIZE, FALSE, reinterpret_cast<const wchar_t*>(aName.c_str()));
  result.error = result.handle == nullptr ? GetLastError() : 0;
  return result;
}

uint32_t MutexAcquire(Handle aMutex, bool aWait) {
  return WaitForSingleObject(static_cast<HANDLE>(aMutex), aWait ? INFINITE : 0);
}

bool MutexRelease(Handle aMutex) { return ReleaseMutex(static_cast<HANDLE>(aMutex)) != FALSE; }

}  // namespace platform
