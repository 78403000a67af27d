// UTF-16 text between the boundary and a payload.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "fontlibapi/fontlibapi.h"

// A zero-terminated boundary text; null counts as empty.
inline std::u16string_view BoundaryText(const WideChar* aText) noexcept {
  if (aText == nullptr) return {};
  return std::u16string_view(reinterpret_cast<const char16_t*>(aText));
}

// Writes aText's code units little-endian at aDest (no terminator).
inline void StoreText(uint8_t* aDest, std::u16string_view aText) noexcept {
  for (size_t i = 0; i < aText.size(); ++i) {
    aDest[2 * i] = static_cast<uint8_t>(aText[i]);
    aDest[2 * i + 1] = static_cast<uint8_t>(aText[i] >> 8);
  }
}
