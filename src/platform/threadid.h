// The calling thread's id (the kernel's thread id on Linux, the Win32 thread
// id on Windows). Every lock acquisition asks for it, so on Linux it is read
// from a per-thread copy; the first ask of a thread fills it.
#pragma once

#include <cstdint>

namespace platform {

#if defined(__linux__)
namespace detail {
// The calling thread's id, 0 until the thread first asks. Plain __thread
// (constant-initialised, so no TLS wrapper call). Not initial-exec: that
// would move the library's whole TLS block (several KB) into static TLS,
// which a library loaded with dlopen cannot count on.
extern __thread uint32_t tCurrentThreadId;
uint32_t CurrentThreadIdFirst() noexcept;
}  // namespace detail

inline uint32_t CurrentThreadId() noexcept {
  const uint32_t id = detail::tCurrentThreadId;
  return id != 0 ? id : detail::CurrentThreadIdFirst();
}
#else
uint32_t CurrentThreadId();
#endif

}  // namespace platform
