#include "fontlib/proxyqueries.h"

#include "platform/platform.h"

bool ProxyMutexExists(const std::u16string& aName) noexcept {
  try {
    const platform::MutexCreateResult opened = platform::MutexOpen(aName);
    if (opened.handle == platform::kNoHandle) return false;
    platform::HandleClose(opened.handle);
    return true;
  } catch (...) {
    return false;  // out of memory on the way: we cannot tell, so not seen
  }
}
