// Which sanitizer a test program was built with, for the few tests whose
// subject a sanitizer's own runtime stands in front of (and says why there).
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ZVF_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZVF_UNDER_THREAD_SANITIZER 1
#endif
#endif
