/*
 * Walks a thread's call stack from a saved CONTEXT and renders it as text, one FrameLine per
 * frame. Walk copies the context, records the current instruction pointer, then unwinds one frame,
 * using the unwind tables on x64 and on x86 the module's call frame information with the
 * frame-pointer chain as fallback. A walk ends after 64 frames, at a zero instruction pointer,
 * when unwinding fails, or when the stack pointer fails to rise. Every direct stack read is
 * checked first with ReadableMemory, and CallStackTextFromContext turns any exception from the
 * walk into an empty string.
 */
#include "platform/win32/stackwalk.h"

#include "platform/win32/frameinfo_x86.h"

#include <cstdio>
#include <cstring>

namespace platform::win32 {

namespace {

// Caps the walk so a looping or corrupt chain still ends.
constexpr int kMaxFrames = 64;

// Returns the file-name part of the module's path in UTF-8, or "?" when the path cannot be read or
// was cut off (a result of MAX_PATH or more means truncation).
std::string BaseName(HMODULE aModule) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(aModule, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "?";
  const wchar_t* name = path;
  for (const wchar_t* c = path; *c != 0; ++c) {
    if (*c == L'\\' || *c == L'/') name = c + 1;
  }
  // Three bytes per UTF-16 unit covers the longest UTF-8 form of any unit or surrogate pair.
  char narrow[MAX_PATH * 3] = {};
  if (WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr) == 0) return "?";
  return narrow;
}

// The separator goes only between lines, so the text never ends in a line break.
void Append(std::string& aText, uintptr_t aAddress) {
  if (!aText.empty()) aText += "\r\n";
  aText += FrameLine(aAddress);
}

#if defined(_M_X64) || defined(__x86_64__)

std::string Walk(const CONTEXT& aContext) {
  // A working copy, because RtlVirtualUnwind rewrites the registers in place frame by frame.
  CONTEXT context = aContext;
  std::string text;
  for (int i = 0; i < kMaxFrames && context.Rip != 0; ++i) {
    Append(text, static_cast<uintptr_t>(context.Rip));
    DWORD64 imageBase = 0;
    // No entry means the code has no unwind data, which the branch below treats as a leaf
    // function.
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    const DWORD64 stackBefore = context.Rsp;
    if (function == nullptr) {
      // A leaf function: it moved nothing, its return address is on top.
      if (!ReadableMemory(static_cast<uintptr_t>(context.Rsp), sizeof(DWORD64))) break;
      std::memcpy(&context.Rip, reinterpret_cast<const void*>(context.Rsp), sizeof(DWORD64));
      context.Rsp += sizeof(DWORD64);
    } else {
      void* handlerData = nullptr;
      DWORD64 establisherFrame = 0;
      // With UNW_FLAG_NHANDLER no handler is run; the call only moves context to the caller's
      // registers.
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                       &establisherFrame, nullptr);
    }
    // The stack only grows back towards its base; anything else is damage.
    if (context.Rsp <= stackBefore) break;
  }
  return text;
}

#else

// A frame without call frame information (code not built by GCC): the
// frame-pointer chain, which system code keeps, if it points up the stack.
bool UnwindByFramePointer(X86Registers& aRegisters) {
  // Rejects a frame pointer below the stack top, not 4-byte aligned, or whose 8 bytes (saved EBP,
  // return address) are unreadable.
  const uint32_t ebp = aRegisters.value[kEbp];
  if (ebp < aRegisters.value[kEsp] || (ebp & 3) != 0 || !ReadableMemory(ebp, 8)) return false;
  uint32_t saved[2] = {};
  std::memcpy(saved, reinterpret_cast<const void*>(static_cast<uintptr_t>(ebp)), sizeof saved);
  aRegisters.value[kEbp] = saved[0];
  aRegisters.value[kEip] = saved[1];
  // The stack pointer the caller sees after pop and return: with EBP 0x1000 the saved EBP is at
  // 0x1000, the return address at 0x1004 and ESP becomes 0x1008.
  aRegisters.value[kEsp] = ebp + 8;
  return true;
}

std::string Walk(const CONTEXT& aContext) {
  // The eight general registers and EIP, in the form the frame-information unwinder reads and
  // updates.
  X86Registers registers;
  registers.value[kEax] = aContext.Eax;
  registers.value[kEcx] = aContext.Ecx;
  registers.value[kEdx] = aContext.Edx;
  registers.value[kEbx] = aContext.Ebx;
  registers.value[kEsp] = aContext.Esp;
  registers.value[kEbp] = aContext.Ebp;
  registers.value[kEsi] = aContext.Esi;
  registers.value[kEdi] = aContext.Edi;
  registers.value[kEip] = aContext.Eip;
  std::string text;
  for (int i = 0; i < kMaxFrames && registers.value[kEip] != 0; ++i) {
    Append(text, registers.value[kEip]);
    // A caller's frame is looked up inside its call instruction, the
    // faulting frame at the instruction itself.
    const uint32_t lookup = i == 0 ? registers.value[kEip] : registers.value[kEip] - 1;
    const uint32_t stackBefore = registers.value[kEsp];
    // Call frame information is tried first; the frame-pointer chain only where it fails.
    if (!UnwindByFrameInfo(registers, lookup) && !UnwindByFramePointer(registers)) break;
    // The stack only grows back towards its base; anything else is damage.
    if (registers.value[kEsp] <= stackBefore) break;
  }
  return text;
}

#endif

}  // namespace

bool ReadableMemory(uintptr_t aAddress, size_t aSize) {
  MEMORY_BASIC_INFORMATION info{};
  // A short result means the address lies outside anything VirtualQuery can describe.
  if (VirtualQuery(reinterpret_cast<const void*>(aAddress), &info, sizeof info) != sizeof info) return false;
  if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return false;
  const uintptr_t end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  // Only the one region holding aAddress counts; the second test rejects a range whose end wraps
  // past the top of the address space.
  return aAddress + aSize <= end && aAddress + aSize >= aAddress;
}

std::string FrameLine(uintptr_t aAddress) {
  char line[400];
  HMODULE module = nullptr;
  // With UNCHANGED_REFCOUNT no module reference is taken, so none has to be released.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(aAddress), &module) &&
      module != nullptr) {
    // The offset is from the module's load address: a module at 0x7ff600000000 and address
    // 0x7ff600001234 give "+0x1234".
    std::snprintf(line, sizeof line, "[%016llx] %s+0x%llx", static_cast<unsigned long long>(aAddress),
                  BaseName(module).c_str(),
                  static_cast<unsigned long long>(aAddress - reinterpret_cast<uintptr_t>(module)));
  } else {
    std::snprintf(line, sizeof line, "[%016llx]", static_cast<unsigned long long>(aAddress));
  }
  return line;
}

std::string CallStackTextFromContext(const CONTEXT& aContext) {
  // String building can throw (allocation); a crash report then gets no stack rather than a second
  // failure.
  try {
    return Walk(aContext);
  } catch (...) {
    return {};
  }
}

}  // namespace platform::win32
