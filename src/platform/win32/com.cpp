// The component-object runtime on the calling thread.
#include <windows.h>
#include <objbase.h>

#include "platform/platform.h"

namespace platform {

bool ComInitialize() { return SUCCEEDED(CoInitialize(nullptr)); }
void ComUninitialize() { CoUninitialize(); }

}  // namespace platform
