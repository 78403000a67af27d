// x86 Windows: one step of a stack walk by the call frame information (DWARF
// CFI) that GCC writes into each module's .eh_frame section. x86 has no
// unwind tables of the system's own, and optimised code keeps no frame
// pointer chain; the CFI says for every instruction where the caller's
// stack pointer, return address and saved registers are.
#pragma once

#include <cstdint>

namespace platform::win32 {

// The integer registers in DWARF's numbering for x86.
enum X86Register : int { kEax, kEcx, kEdx, kEbx, kEsp, kEbp, kEsi, kEdi, kEip, kX86RegisterCount };

struct X86Registers {
  uint32_t value[kX86RegisterCount] = {};
};

// Replaces aRegisters (a frame of a thread that is stopped) with its caller's.
// aLookup is the address whose CFI applies: the instruction pointer for the
// faulting frame, one byte before the return address for a caller (inside
// its call instruction). False, aRegisters unchanged, when the module that
// holds aLookup has no CFI for it or the stack cannot be read where the CFI
// points; every read is checked first.
bool UnwindByFrameInfo(X86Registers& aRegisters, uint32_t aLookup);

}  // namespace platform::win32
