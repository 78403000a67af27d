#include <windows.h>

// The header's names are GDI's macros here; the layer's functions keep theirs.
#undef AddFontResource
#undef RemoveFontResource

#include "platform/fontresources.h"

namespace platform {

int AddFontResource(const std::u16string& aPath) {
  return ::AddFontResourceW(reinterpret_cast<LPCWSTR>(aPath.c_str()));
}

bool RemoveFontResource(const std::u16string& aPath) {
  return ::RemoveFontResourceW(reinterpret_cast<LPCWSTR>(aPath.c_str())) != FALSE;
}

void BroadcastFontChange() {
  // A normal send; SMTO_ABORTIFHUNG also skips at once the windows the system
  // already considers hung, and the time-out bounds the wait for each other one.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL,
                      kFontChangeBroadcastTimeoutMs, &ignored);
}

}  // namespace platform
