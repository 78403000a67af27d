// There is no component-object runtime on POSIX: nothing to set up per thread.
#include "platform/platform.h"

namespace platform {

bool ComInitialize() { return true; }
void ComUninitialize() {}

}  // namespace platform
