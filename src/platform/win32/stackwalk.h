// Call stacks of a crashed thread, walked from its exception context rather
// than from the frames of whoever writes the report.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::win32 {

// "[address] module+0xoffset" (or "[address]" outside every module).
std::string FrameLine(uintptr_t aAddress);

// The frames of the thread whose context aContext is, the faulting
// instruction first, one FrameLine a line (CR LF between), at most 64. The
// thread must not run meanwhile (it waits in its exception filter); the walk
// reads its stack only where the memory is committed and readable.
// x64: the unwind tables (RtlLookupFunctionEntry / RtlVirtualUnwind), exact
// without frame pointers. x86 has no unwind tables of the system's and its
// optimised code no frame pointers: the call frame information GCC writes
// into each module (frameinfo_x86.h) gives each caller; code without it is
// followed along its frame-pointer chain, and the walk ends where neither
// serves.
std::string CallStackTextFromContext(const CONTEXT& aContext);

// Whether [aAddress, aAddress + aSize) lies in committed memory that can be
// read without a fault (no guard page, no access-denied page).
bool ReadableMemory(uintptr_t aAddress, size_t aSize);

}  // namespace platform::win32
