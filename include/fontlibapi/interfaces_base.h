// The COM shape shared by every interface that crosses the library boundary:
// GUIDs, result codes, the calling convention and the root interface.
#pragma once

#include <cstdint>

// The calling convention of every interface operation and callback:
// __stdcall on x86 Windows, the platform's default elsewhere.
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define ZVF_STDCALL __stdcall
#else
#define ZVF_STDCALL
#endif
// The same convention under its COM-style name.
#define STDMETHODCALLTYPE_ZVF ZVF_STDCALL

// Binary-compatible with the platform's GUID. Byte-aligned, so a GUID inside a
// packed record can be passed by reference safely.
#pragma pack(push, 1)
// A 16-byte interface or registration identifier.
struct TGUID {
  uint32_t D1;     // first group (little-endian in memory)
  uint16_t D2;     // second group
  uint16_t D3;     // third group
  uint8_t D4[8];   // last eight bytes, in order
};
#pragma pack(pop)
static_assert(sizeof(TGUID) == 16 && alignof(TGUID) == 1, "TGUID must be 16 bytes, byte-aligned");

// True when both identifiers hold the same 16 bytes.
inline bool operator==(const TGUID& a, const TGUID& b) {
  if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.D4[i] != b.D4[i]) return false;
  }
  return true;
}

// A COM-style result code.
using HRESULT_ZVF = int32_t;
inline constexpr HRESULT_ZVF kS_OK = 0;  // success
inline constexpr HRESULT_ZVF kE_NOINTERFACE = static_cast<HRESULT_ZVF>(0x80004002u);  // QueryInterface: not supported

// {00000000-0000-0000-C000-000000000046}: the platform's root interface.
inline constexpr TGUID IID_IInterface = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The root interface: QueryInterface, AddRef, Release, in this vtable order.
// No virtual destructor here: it would change the vtable a host sees.
struct IInterface {
  // kS_OK and *aObject set (with a reference) when the object supports
  // aIID; kE_NOINTERFACE and *aObject null otherwise.
  virtual HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID& aIID, void** aObject) = 0;
  // Takes a reference; returns the new count (for diagnostics only).
  virtual uint32_t ZVF_STDCALL AddRef() = 0;
  // Drops a reference; the object goes with the last one.
  virtual uint32_t ZVF_STDCALL Release() = 0;
};
