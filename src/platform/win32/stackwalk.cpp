#include "platform/win32/stackwalk.h"

#include <cstdio>
#include <cstring>

namespace platform::win32 {

namespace {

constexpr int kMaxFrames = 64;

std::string BaseName(HMODULE aModule) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(aModule, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "?";
  const wchar_t* name = path;
  for (const wchar_t* c = path; *c != 0; ++c) {
    if (*c == L'\\' || *c == L'/') name = c + 1;
  }
  char narrow[MAX_PATH * 3] = {};
  if (WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr) == 0) return "?";
  return narrow;
}

// Whether [aAddress, aAddress + aSize) lies in committed memory that can be
// read without a fault (no guard page, no access-denied page).
bool Readable(uintptr_t aAddress, size_t aSize) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(aAddress), &info, sizeof info) != sizeof info) return false;
  if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return false;
  const uintptr_t end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  return aAddress + aSize <= end && aAddress + aSize >= aAddress;
}

void Append(std::string& aText, uintptr_t aAddress) {
  if (!aText.empty()) aText += "\r\n";
  aText += FrameLine(aAddress);
}

#if defined(_M_X64) || defined(__x86_64__)

std::string Walk(const CONTEXT& aContext) {
  CONTEXT context = aContext;
  std::string text;
  for (int i = 0; i < kMaxFrames && context.Rip != 0; ++i) {
    Append(text, static_cast<uintptr_t>(context.Rip));
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    const DWORD64 stackBefore = context.Rsp;
    if (function == nullptr) {
      // A leaf function: it moved nothing, its return address is on top.
      if (!Readable(static_cast<uintptr_t>(context.Rsp), sizeof(DWORD64))) break;
      std::memcpy(&context.Rip, reinterpret_cast<const void*>(context.Rsp), sizeof(DWORD64));
      context.Rsp += sizeof(DWORD64);
    } else {
      void* handlerData = nullptr;
      DWORD64 establisherFrame = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                       &establisherFrame, nullptr);
    }
    // The stack only grows back towards its base; anything else is damage.
    if (context.Rsp <= stackBefore) break;
  }
  return text;
}

#else

// The bytes before aReturn form a call instruction (E8 rel32, or FF /2 in its
// register, indirect and displacement forms).
bool AfterCall(uintptr_t aReturn) {
  if (!Readable(aReturn - 7, 7)) return false;
  const auto* code = reinterpret_cast<const unsigned char*>(aReturn);
  if (code[-5] == 0xE8) return true;
  const auto callModrm = [](unsigned char aModrm) { return ((aModrm >> 3) & 7) == 2; };
  if (code[-2] == 0xFF && callModrm(code[-1]) && (code[-1] >> 6) == 3) return true;  // call reg
  if (code[-2] == 0xFF && callModrm(code[-1]) && (code[-1] >> 6) == 0 && (code[-1] & 7) != 4 &&
      (code[-1] & 7) != 5) return true;                                                          // call [reg]
  if (code[-3] == 0xFF && callModrm(code[-2]) && (code[-2] >> 6) == 1) return true;              // call [reg+d8]
  if (code[-4] == 0xFF && callModrm(code[-3]) && (code[-3] >> 6) == 1 && (code[-3] & 7) == 4) return true;
  if (code[-6] == 0xFF && callModrm(code[-5]) && ((code[-5] >> 6) == 2 || (code[-5] & 0xC7) == 5)) return true;
  if (code[-7] == 0xFF && callModrm(code[-6]) && (code[-6] >> 6) == 2 && (code[-6] & 7) == 4) return true;
  return false;
}

// Points into the executable code of a loaded module.
bool InImageCode(uintptr_t aAddress) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(aAddress), &info, sizeof info) != sizeof info) return false;
  constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return info.State == MEM_COMMIT && info.Type == MEM_IMAGE && (info.Protect & kExecutable) != 0;
}

std::string Walk(const CONTEXT& aContext) {
  std::string text;
  Append(text, static_cast<uintptr_t>(aContext.Eip));
  int frames = 1;
  // The committed part of the stack above the stack pointer; at most 1 MiB
  // of it is scanned.
  uintptr_t slot = static_cast<uintptr_t>(aContext.Esp) & ~uintptr_t{3};
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(slot), &info, sizeof info) != sizeof info) return text;
  if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return text;
  uintptr_t end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  if (end - slot > (1u << 20)) end = slot + (1u << 20);
  for (; slot + 4 <= end && frames < kMaxFrames; slot += 4) {
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const void*>(slot), sizeof value);
    if (value < 0x10000 || !InImageCode(value) || !AfterCall(value)) continue;
    Append(text, value);
    ++frames;
  }
  return text;
}

#endif

}  // namespace

std::string FrameLine(uintptr_t aAddress) {
  char line[400];
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(aAddress), &module) &&
      module != nullptr) {
    std::snprintf(line, sizeof line, "[%016llx] %s+0x%llx", static_cast<unsigned long long>(aAddress),
                  BaseName(module).c_str(),
                  static_cast<unsigned long long>(aAddress - reinterpret_cast<uintptr_t>(module)));
  } else {
    std::snprintf(line, sizeof line, "[%016llx]", static_cast<unsigned long long>(aAddress));
  }
  return line;
}

std::string CallStackTextFromContext(const CONTEXT& aContext) {
  try {
    return Walk(aContext);
  } catch (...) {
    return {};
  }
}

}  // namespace platform::win32
