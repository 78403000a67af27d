/*
 * Returns the current user's security identifier in string form, taken from the thread's
 * impersonation token if it has one and from the process token otherwise; any failure gives an
 * empty string.
 */
#include "platform/usersid.h"

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <vector>

namespace platform {

namespace {

HANDLE OpenUserToken() {
  HANDLE token = nullptr;
  // OpenAsSelf (TRUE) checks access against the process rather than the impersonated user.
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return token;
  return nullptr;
}

}  // namespace

std::u16string CurrentUserSidString() {
  HANDLE token = OpenUserToken();
  if (token == nullptr) return {};
  std::u16string result;
  DWORD size = 0;
  // A sizing call: it fails by design and reports the buffer size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // Sizes outside this range are not trusted to hold a TOKEN_USER.
  if (size >= sizeof(TOKEN_USER) && size <= 4096) {
    std::vector<unsigned char> buffer(size);
    LPWSTR text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text) && text != nullptr) {
      result.assign(reinterpret_cast<const char16_t*>(text));
      // The string is allocated by ConvertSidToStringSidW and freed with LocalFree.
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return result;
}

}  // namespace platform
