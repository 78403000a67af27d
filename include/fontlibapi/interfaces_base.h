// The COM shape shared by every interface that crosses the library boundary:
// GUIDs, result codes, the calling convention and the root interface.
#pragma once

#include <cstdint>

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define ZVF_STDCALL __stdcall
#else
#define ZVF_STDCALL
#endif
#define STDMETHODCALLTYPE_ZVF ZVF_STDCALL

// Binary-compatible with the platform's GUID. Byte-aligned, so a GUID inside a
// packed record can be passed by reference safely.
#pragma pack(push, 1)
struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];
};
#pragma pack(pop)
static_assert(sizeof(TGUID) == 16 && alignof(TGUID) == 1, "TGUID must be 16 bytes, byte-aligned");

inline bool operator==(const TGUID& a, const TGUID& b) {
  if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.D4[i] != b.D4[i]) return false;
  }
  return true;
}

using HRESULT_ZVF = int32_t;
inline constexpr HRESULT_ZVF kS_OK = 0;
inline constexpr HRESULT_ZVF kE_NOINTERFACE = static_cast<HRESULT_ZVF>(0x80004002u);

// {00000000-0000-0000-C000-000000000046}: the platform's root interface.
inline constexpr TGUID IID_IInterface = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The root interface: QueryInterface, AddRef, Release, in this vtable order.
// No virtual destructor here: it would change the vtable a host sees.
struct IInterface {
  virtual HRESULT_ZVF ZVF_STDCALL QueryInterface(const TGUID& aIID, void** aObject) = 0;
  virtual uint32_t ZVF_STDCALL AddRef() = 0;
  virtual uint32_t ZVF_STDCALL Release() = 0;
};
