// Call stacks of a crashed thread, walked from its exception context rather
// than from the frames of whoever writes the report.
#pragma once

#include <windows.h>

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
// without frame pointers. x86 has no unwind tables and its Release code no
// frame pointers: the stack is scanned for values that are return addresses
// (pointing into executable image memory right after a call instruction), so
// a stale return address left in a frame may show up as an extra line.
std::string CallStackTextFromContext(const CONTEXT& aContext);

}  // namespace platform::win32
