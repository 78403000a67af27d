// Named mutexes on Windows.
//
// Every account may open the mutex, wait on it and release it
// (SYNCHRONIZE | MUTEX_MODIFY_STATE), but only the creating account, SYSTEM
// and administrators get full control: a present-but-empty access list would
// also let any account change the mutex's owner and access list.
#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

// The creating account is named by its own SID: a CREATOR OWNER entry is only
// replaced by the creator when it is inherited, so in the object's own list it
// would grant nobody anything.
std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::wstring result;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      result = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return result;
}

// D: the DACL. Everyone (WD): SYNCHRONIZE | MUTEX_MODIFY_STATE (0x00100001);
// the creating account, SYSTEM (SY) and administrators (BA): all access.
std::wstring MutexSddl() {
  std::wstring sddl = L"D:(A;;0x00100001;;;WD)";
  const std::wstring user = CurrentUserSid();
  if (!user.empty()) sddl += L"(A;;GA;;;" + user + L")";
  return sddl + L"(A;;GA;;;SY)(A;;GA;;;BA)";
}

// Built once per process; its descriptor lives until the process ends.
SECURITY_ATTRIBUTES* MutexSecurityAttributes() {
  static SECURITY_ATTRIBUTES attributes = [] {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;  // as the original open attributes: inheritable
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(MutexSddl().c_str(), SDDL_REVISION_1, &descriptor,
                                                             nullptr)) {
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
