// UTF-8 <-> UTF-16 conversion (no OS involved). Invalid sequences become U+FFFD.
#include <string>

#include "platform/platform.h"
#include "platform/textconvert.h"

namespace platform {

// A high surrogate pairs only with a directly following low one; an unpaired surrogate of either
// kind becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& aText) {
  std::string out;
  out.reserve(aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    uint32_t cp = aText[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < aText.size() && aText[i + 1] >= 0xDC00 && aText[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (aText[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    // Encodes cp in 1 to 4 bytes by its range: U+00E9 gives C3 A9.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& aText) {
  std::u16string out;
  out.reserve(aText.size());
  AssignUtf8ToUtf16(aText, out);
  return out;
}

void AssignUtf8ToUtf16(std::string_view aText, std::u16string& aOut) {
  const auto* s = reinterpret_cast<const unsigned char*>(aText.data());
  const size_t n = aText.size();
  // Most names are plain ASCII: each byte is its own code unit, widened in
  // place (no text takes more code units than it has bytes).
  aOut.resize(n);
  size_t i = 0;
  for (; i < n && s[i] < 0x80; ++i) aOut[i] = static_cast<char16_t>(s[i]);
  // On the first non-ASCII byte, the output is cut back to the ASCII prefix and the rest is
  // appended.
  if (i == n) return;
  aOut.resize(i);
  while (i < n) {
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    const unsigned char c = s[i];
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6) {
      len = 2;
    } else if ((c >> 4) == 0xE) {
      len = 3;
    } else if ((c >> 3) == 0x1E) {
      len = 4;
    }
    if (len > 1) {
      // A sequence cut short by the end of the text yields one U+FFFD, and decoding resumes at the
      // next byte.
      if (i + len > n) {
        len = 1;
      } else {
        // 0x7F >> len keeps the lead byte's payload bits: length 2 keeps 0x1F.
        cp = c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
          if ((s[i + k] & 0xC0) != 0x80) {
            cp = 0xFFFD;
            // The bad byte is not consumed, so it is decoded afresh as a lead byte.
            len = k;
            break;
          }
          cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past U+10FFFF and surrogates: C0 80 decodes to 0, which
        // is below 0x80, so it becomes U+FFFD.
        if (cp != 0xFFFD && (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) cp = 0xFFFD;
      }
    }
    i += len;
    // Values above the BMP are written as a surrogate pair.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      aOut += static_cast<char16_t>(0xD800 + (cp >> 10));
      aOut += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      aOut += static_cast<char16_t>(cp);
    }
  }
}

}  // namespace platform
