// The calling thread's id (the kernel's thread id on Linux, the Win32 thread
// id on Windows). Every lock acquisition asks for it, so on Linux it is read
// from a per-thread copy without a call; the first ask of a thread fills it.
#pragma once

#include <cstdint>

namespace platform {

#if defined(__linux__)
namespace detail {
// The calling thread's id, 0 until the thread first asks. Initial-exec TLS is
// a fixed offset from the thread pointer (no __tls_get_addr call); its four
// bytes fit glibc's static TLS reserve for libraries loaded with dlopen.
extern __thread uint32_t tCurrentThreadId __attribute__((tls_model("initial-exec")));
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
