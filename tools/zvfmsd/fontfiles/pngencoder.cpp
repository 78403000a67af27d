#include "pngencoder.h"

#include <algorithm>

#include "hashing/crc32.h"

namespace zvfmsd::png {

namespace {

constexpr size_t kStoredBlockMax = 65535;  // a stored deflate block's LEN is 16 bits
constexpr uint32_t kAdlerModulus = 65521;

void PutBe32(std::string& aOut, uint32_t aValue) {
  aOut.push_back(static_cast<char>(aValue >> 24));
  aOut.push_back(static_cast<char>(aValue >> 16));
  aOut.push_back(static_cast<char>(aValue >> 8));
  aOut.push_back(static_cast<char>(aValue));
}

void PutLe16(std::string& aOut, uint16_t aValue) {
  aOut.push_back(static_cast<char>(aValue));
  aOut.push_back(static_cast<char>(aValue >> 8));
}

// Length, type, data, CRC-32 of type and data.
void PutChunk(std::string& aOut, const char (&aType)[5], const std::string& aData) {
  PutBe32(aOut, static_cast<uint32_t>(aData.size()));
  const size_t typeAt = aOut.size();
  aOut.append(aType, 4);
  aOut += aData;
  PutBe32(aOut, Crc32(aOut.data() + typeAt, 4 + aData.size()));
}

class TAdler32 {
 public:
  void Update(const uint8_t* aData, size_t aSize) {
    // 5552 bytes is the most that can be summed before the 32-bit sums
    // must be reduced.
    while (aSize > 0) {
      const size_t run = std::min<size_t>(aSize, 5552);
      for (size_t i = 0; i < run; ++i) {
        fA += aData[i];
        fB += fA;
      }
      fA %= kAdlerModulus;
      fB %= kAdlerModulus;
      aData += run;
      aSize -= run;
    }
  }
  uint32_t Value() const { return (fB << 16) | fA; }

 private:
  uint32_t fA = 1;
  uint32_t fB = 0;
};

}  // namespace

std::string EncodeGrey(const uint8_t* aGrey, uint32_t aWidth, uint32_t aHeight) {
  // The scanlines: each row after its filter byte (0, none).
  std::string raw;
  raw.reserve((size_t{aWidth} + 1) * aHeight);
  for (uint32_t y = 0; y < aHeight; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(aGrey) + size_t{y} * aWidth, aWidth);
  }

  // zlib: CMF 0x78 (deflate, 32 KiB window), FLG 0x01 (check bits), stored
  // blocks, Adler-32 of the data.
  std::string zlib;
  zlib.reserve(raw.size() + raw.size() / kStoredBlockMax * 5 + 16);
  zlib.push_back('\x78');
  zlib.push_back('\x01');
  size_t at = 0;
  do {
    const size_t length = std::min(kStoredBlockMax, raw.size() - at);
    const bool last = at + length == raw.size();
    zlib.push_back(last ? '\x01' : '\x00');  // BFINAL, BTYPE 00
    PutLe16(zlib, static_cast<uint16_t>(length));
    PutLe16(zlib, static_cast<uint16_t>(~length));
    zlib.append(raw, at, length);
    at += length;
  } while (at < raw.size());
  TAdler32 adler;
  adler.Update(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  PutBe32(zlib, adler.Value());

  std::string header;
  PutBe32(header, aWidth);
  PutBe32(header, aHeight);
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8 bits, greyscale, deflate, no filter method, no interlace

  std::string out("\x89PNG\r\n\x1a\n", 8);
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", zlib);
  PutChunk(out, "IEND", std::string());
  return out;
}

}  // namespace zvfmsd::png
