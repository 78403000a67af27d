/*
 * Builds typed values into a growable byte buffer and reads them back from a fixed block with
 * bounds checks. TBinaryWriter turns each value into little-endian bytes and passes them through
 * WriteValue, which calls BeginValue, then WriteRaw, then EndValue. TBinaryReader calls BeginValue
 * with the requested tag and a size, then chooses a decoding from the tag it gets back. The base
 * BeginValue leaves the requested tag in place, so the conversion branches matter only when an
 * override reports another tag. The reader's cursor and position always advance together, and only
 * after a bounds check.
 */
#include "utils/readerwriter.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/codepage.h"
#include "utils/endian.h"

// UTF-16 text is copied in bulk between little-endian wire bytes and char16_t.
static_assert(std::endian::native == std::endian::little, "bulk UTF-16 copies assume a little-endian host");

namespace {

// Token bytes come in pieces of 1 to 10 bytes; fixed-size copies of those
// compile to plain moves instead of a call into the C library.
inline void CopyBytes(uint8_t* aDest, const uint8_t* aSrc, size_t aCount) {
  // Each case copies a fixed count, so the compiler can emit plain moves for it; any other count
  // falls through to a general memcpy.
  switch (aCount) {
    case 1: *aDest = *aSrc; break;
    case 2: std::memcpy(aDest, aSrc, 2); break;
    case 4: std::memcpy(aDest, aSrc, 4); break;
    case 5: std::memcpy(aDest, aSrc, 5); break;
    case 8: std::memcpy(aDest, aSrc, 8); break;
    default: std::memcpy(aDest, aSrc, aCount); break;
  }
}

// Kept out of line so that the checks on the read path stay small enough to inline.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseInsufficientData(const char* aMessage) {
  TCustomReader::RaiseError(std::string(aMessage));
}

}  // namespace

// ---------------------------------------------------------------------------
// TCustomWriter

TCustomWriter::TCustomWriter()
    : fDataOrg(static_cast<uint8_t*>(std::calloc(kGrowthStep, 1))), fSize(0), fMaxSize(kGrowthStep) {
  // calloc reports failure with nullptr, so this turns it into the exception the rest of the
  // writer uses.
  if (fDataOrg == nullptr) throw std::bad_alloc();
}

TCustomWriter::~TCustomWriter() { std::free(fDataOrg); }

void TCustomWriter::WriteRaw(const void* aData, int64_t aSize) {
  // Refuses a negative size and any size whose sum with fSize would overflow int64_t; this check
  // runs before any capacity arithmetic.
  if (aSize < 0 || aSize > std::numeric_limits<int64_t>::max() - fSize) {
    RaiseError("WriteRaw: Invalid size %d", aSize);
  }
  // Returning here lets WriteNull pass a null pointer, because memcpy is never reached with it.
  if (aSize == 0) return;
  // Growth example: with capacity 65536 and 65000 bytes used, a 1000-byte write grows the capacity
  // to 131072; a 200000-byte write grows it to 265536.
  if (fSize + aSize > fMaxSize) [[unlikely]] {
    // One step: 64 KiB for small writes, exactly the write's size for large ones.
    const int64_t step = aSize < kGrowthStep ? kGrowthStep : aSize;
    // Guards the fMaxSize + step addition against int64_t overflow.
    if (step > std::numeric_limits<int64_t>::max() - fMaxSize) throw std::bad_alloc();
    const int64_t newMax = fMaxSize + step;
    // The new capacity must also fit ptrdiff_t, because the buffer is indexed with pointer
    // arithmetic as fDataOrg + fSize.
    if (static_cast<uint64_t>(newMax) > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) {
      throw std::bad_alloc();
    }
    // realloc does not zero the added bytes, unlike the first calloc block, but only bytes up to
    // fSize are ever exposed.
    auto* grown = static_cast<uint8_t*>(std::realloc(fDataOrg, static_cast<size_t>(newMax)));
    if (grown == nullptr) throw std::bad_alloc();  // the old block is still ours, unchanged
    fDataOrg = grown;
    fMaxSize = newMax;
  }
  // The size is known to be positive and to fit the new capacity, so the cast to size_t is exact.
  CopyBytes(fDataOrg + fSize, static_cast<const uint8_t*>(aData), static_cast<size_t>(aSize));
  fSize += aSize;
}

void TCustomWriter::BeginValue(TValueTag /*aType*/, int64_t /*aSize*/) {}

void TCustomWriter::EndValue(TValueTag /*aType*/) {}

// Copies only the fSize written bytes, never the unused capacity.
RawByteString TCustomWriter::AsRawByteString() const {
  return RawByteString(reinterpret_cast<const char*>(fDataOrg), static_cast<size_t>(fSize));
}

std::vector<uint8_t> TCustomWriter::GetBytes() const {
  return std::vector<uint8_t>(fDataOrg, fDataOrg + fSize);
}

// ---------------------------------------------------------------------------
// TBinaryWriter

void TBinaryWriter::WriteValue(TValueTag aType, const void* aData, int64_t aSize) {
  // Hooks in a subclass see the tag and the payload length before the payload bytes are appended.
  BeginValue(aType, aSize);
  WriteRaw(aData, aSize);
  EndValue(aType);
}

// Zero bytes of payload; with the base hooks, nothing reaches the buffer at all.
void TBinaryWriter::WriteNull() { WriteValue(kTagNull, nullptr, 0); }

void TBinaryWriter::Write(char aAnsiChar) { WriteValue(kTagAnsiChar, &aAnsiChar, 1); }

void TBinaryWriter::Write(const AnsiString& aAnsiString) {
  // Only the characters go into the buffer, with no length prefix or terminator; the length
  // reaches BeginValue alone.
  WriteValue(kTagAnsiString, aAnsiString.data(), static_cast<int64_t>(aAnsiString.size()));
}

void TBinaryWriter::Write(bool aBoolean) {
  // Normalises the bool to exactly one byte, 1 or 0.
  const uint8_t raw = aBoolean ? 1 : 0;
  WriteValue(kTagBoolean, &raw, 1);
}

void TBinaryWriter::Write(uint8_t aByte) { WriteValue(kTagByte, &aByte, 1); }

void TBinaryWriter::Write(uint32_t aCardinal) {
  uint8_t raw[4];
  // StoreLE32 fixes the byte order, whatever the host order.
  StoreLE32(raw, aCardinal);
  WriteValue(kTagCardinal, raw, sizeof raw);
}

void TBinaryWriter::Write(const void* aData, int64_t aSize) {
  // Rejected here, before BeginValue runs, so the hooks never see a negative length.
  if (aSize < 0) RaiseError("Write: Invalid data size %d", aSize);
  WriteValue(kTagData, aData, aSize);
}

void TBinaryWriter::Write(Extended aExtended) {
  uint8_t raw[kExtendedSize];
#if defined(__i386__) || defined(_M_IX86)
  // The 10 significant bytes of the x87 value, in the processor's (little-endian)
  // order; the padding after them is not written.
  std::memcpy(raw, &aExtended, kExtendedSize);
#else
  // On non-x86 builds Extended is double, so its 8-byte IEEE pattern is stored as a little-endian
  // 64-bit integer.
  StoreLE64(raw, std::bit_cast<uint64_t>(aExtended));
#endif
  WriteValue(kTagExtended, raw, sizeof raw);
}

void TBinaryWriter::Write(int32_t aInteger) {
  uint8_t raw[4];
  // The cast keeps the two's-complement bit pattern, so -1 is stored as FF FF FF FF.
  StoreLE32(raw, static_cast<uint32_t>(aInteger));
  WriteValue(kTagInteger, raw, sizeof raw);
}

void TBinaryWriter::Write(int64_t aInt64) {
  uint8_t raw[8];
  StoreLE64(raw, static_cast<uint64_t>(aInt64));
  WriteValue(kTagInt64, raw, sizeof raw);
}

void TBinaryWriter::Write(const RawByteString& aRawByteString) {
  WriteValue(kTagRawByteString, aRawByteString.data(), static_cast<int64_t>(aRawByteString.size()));
}

void TBinaryWriter::Write(int8_t aShortInt) { WriteValue(kTagShortInt, &aShortInt, 1); }

void TBinaryWriter::Write(float aSingle) {
  uint8_t raw[4];
  // bit_cast stores the IEEE single pattern unchanged, including NaN payloads and negative zero.
  StoreLE32(raw, std::bit_cast<uint32_t>(aSingle));
  WriteValue(kTagSingle, raw, sizeof raw);
}

void TBinaryWriter::Write(int16_t aSmallInt) {
  uint8_t raw[2];
  StoreLE16(raw, static_cast<uint16_t>(aSmallInt));
  WriteValue(kTagSmallInt, raw, sizeof raw);
}

void TBinaryWriter::Write(char16_t aWideChar) {
  uint8_t raw[2];
  StoreLE16(raw, static_cast<uint16_t>(aWideChar));
  WriteValue(kTagWideChar, raw, sizeof raw);
}

void TBinaryWriter::Write(const std::u16string& aString) {
  // The length is in bytes: u"ab" gives 4. The code units are copied as they lie in memory, which
  // matches the wire order because of the little-endian static_assert.
  WriteValue(kTagString, aString.data(), static_cast<int64_t>(aString.size() * sizeof(char16_t)));
}

void TBinaryWriter::Write(uint16_t aWord) {
  uint8_t raw[2];
  StoreLE16(raw, aWord);
  WriteValue(kTagWord, raw, sizeof raw);
}

void TBinaryWriter::Write(uint64_t aUInt64) {
  uint8_t raw[8];
  StoreLE64(raw, aUInt64);
  WriteValue(kTagUInt64, raw, sizeof raw);
}

// ---------------------------------------------------------------------------
// TCustomReader

TCustomReader::TCustomReader(const void* aData, int64_t aSize, bool aOwns)
    : fData(static_cast<const uint8_t*>(aData)), fCursor(fData), fSize(aSize), fPos(0), fOwns(aOwns) {
  // A negative size, or a null block with a nonzero size, is refused. A null block of size 0 is
  // accepted as an empty reader.
  if (aSize < 0 || (aData == nullptr && aSize != 0)) {
    // The destructor does not run when a constructor throws, so an owned block has to be freed
    // here or it would leak.
    if (aOwns) std::free(const_cast<uint8_t*>(fData));
    RaiseError("Create: Invalid block of %d bytes", aSize);
  }
}

TCustomReader::~TCustomReader() {
  if (fOwns) std::free(const_cast<uint8_t*>(fData));
}

void TCustomReader::EndValue(TValueTag /*aType*/) {}

void TCustomReader::BeginValue(TValueTag& /*aType*/, int64_t& /*aSize*/) {}

void TCustomReader::CheckAvailable(int64_t aCount) const {
  // Compares against the remaining count, fSize - fPos, which cannot overflow because 0 <= fPos <=
  // fSize.
  if (aCount < 0 || aCount > fSize - fPos) [[unlikely]] {
    RaiseInsufficientData("InternalRead: Insufficient data available");
  }
}

void TCustomReader::InternalRead(void* aDest, int64_t aCount) {
  CheckAvailable(aCount);
  // A zero-length read leaves the cursor alone and never passes the cursor to memcpy.
  if (aCount == 0) return;
  CopyBytes(static_cast<uint8_t*>(aDest), fCursor, static_cast<size_t>(aCount));
  // Both are advanced together, which keeps fCursor == fData + fPos.
  fCursor += aCount;
  fPos += aCount;
}

void TCustomReader::InternalPeek(void* aDest, int64_t aCount) {
  // Same test as CheckAvailable, but with its own message; the cursor and position are never
  // moved.
  if (aCount < 0 || aCount > fSize - fPos) [[unlikely]] {
    RaiseInsufficientData("InternalPeek: Insufficient data available");
  }
  if (aCount == 0) return;
  std::memcpy(aDest, fCursor, static_cast<size_t>(aCount));
}

char TCustomReader::ReadAnsiChar() {
  // Each ReadX wrapper zero-initialises its result and dispatches to the virtual Read, so the
  // subclass's tag checks and conversions apply.
  char value = 0;
  Read(value);
  return value;
}

AnsiString TCustomReader::ReadAnsiString() {
  AnsiString value;
  // 0 means no cap, so the whole stored string is taken.
  Read(value, 0);
  return value;
}

bool TCustomReader::ReadBoolean() {
  bool value = false;
  Read(value);
  return value;
}

uint8_t TCustomReader::ReadByte() {
  uint8_t value = 0;
  Read(value);
  return value;
}

uint32_t TCustomReader::ReadCardinal() {
  uint32_t value = 0;
  Read(value);
  return value;
}

Extended TCustomReader::ReadExtended() {
  Extended value = 0;
  Read(value);
  return value;
}

int64_t TCustomReader::ReadInt64() {
  int64_t value = 0;
  Read(value);
  return value;
}

int32_t TCustomReader::ReadInteger() {
  int32_t value = 0;
  Read(value);
  return value;
}

RawByteString TCustomReader::ReadRawByteString() {
  RawByteString value;
  Read(value, 0);
  return value;
}

int8_t TCustomReader::ReadShortInt() {
  int8_t value = 0;
  Read(value);
  return value;
}

float TCustomReader::ReadSingle() {
  float value = 0;
  Read(value);
  return value;
}

int16_t TCustomReader::ReadSmallInt() {
  int16_t value = 0;
  Read(value);
  return value;
}

std::u16string TCustomReader::ReadString() {
  std::u16string value;
  Read(value);
  return value;
}

uint64_t TCustomReader::ReadUInt64() {
  uint64_t value = 0;
  Read(value);
  return value;
}

char16_t TCustomReader::ReadWideChar() {
  char16_t value = 0;
  Read(value);
  return value;
}

uint16_t TCustomReader::ReadWord() {
  uint16_t value = 0;
  Read(value);
  return value;
}

// Shares ReadString's path, so the same string tags and conversions are accepted.
std::u16string TCustomReader::ReadWideString() { return ReadString(); }

// ---------------------------------------------------------------------------
// TBinaryReader

namespace {

// Width in bytes of an integer tag, 0 for any other tag.
int IntegerTagWidth(TValueTag aType) {
  // Pairs the unsigned and signed tags of each width; every non-integer tag maps to 0, which
  // callers treat as "not an integer".
  switch (aType) {
    case kTagByte:
    case kTagShortInt: return 1;
    case kTagWord:
    case kTagSmallInt: return 2;
    case kTagCardinal:
    case kTagInteger: return 4;
    case kTagUInt64:
    case kTagInt64: return 8;
    default: return 0;
  }
}

bool IsSignedTag(TValueTag aType) {
  return aType == kTagShortInt || aType == kTagSmallInt || aType == kTagInteger || aType == kTagInt64;
}

// Any width other than 1, 2 or 4 is read as 8 bytes, so callers must pass a width from
// IntegerTagWidth.
uint64_t LoadLE(const uint8_t* aRaw, int aWidth) {
  switch (aWidth) {
    case 1: return aRaw[0];
    case 2: return LoadLE16(aRaw);
    case 4: return LoadLE32(aRaw);
    default: return LoadLE64(aRaw);
  }
}

// Shifts the value's top bit into bit 63, then shifts back arithmetically. Example: width 2, bits
// 0xFFFE, shift 48 gives -2.
int64_t SignExtend(uint64_t aBits, int aWidth) {
  if (aWidth >= 8) return static_cast<int64_t>(aBits);
  const int shift = 64 - 8 * aWidth;
  return static_cast<int64_t>(aBits << shift) >> shift;
}

// The tag byte itself becomes the text of the conversion error, e.g. 'i' for Integer.
std::string TagText(TValueTag aType) { return std::string(1, static_cast<char>(aType)); }

}  // namespace

void TBinaryReader::RaiseConversion(TValueTag aStored, TValueTag aRequested) {
  // Names both the stored tag and the requested tag in the error.
  RaiseError("Unable to convert \"%s\" to \"%s\"", TagText(aStored), TagText(aRequested));
}

// The tag starts as the requested one and BeginValue may replace it. The byte count comes from the
// tag's width, and the returned size is ignored.
uint64_t TBinaryReader::ReadIntegral(TValueTag aRequested, int aMaxWidth, bool aSignExtend) {
  TValueTag tag = aRequested;
  int64_t size = 0;
  BeginValue(tag, size);
  const int width = IntegerTagWidth(tag);
  // Rejects non-integer tags and narrowing: reading a Word (max 2) from a stored Integer raises. A
  // wider target accepts any narrower integer tag.
  if (width == 0 || width > aMaxWidth) RaiseConversion(tag, aRequested);
  uint8_t raw[8];
  InternalRead(raw, width);
  uint64_t bits = LoadLE(raw, width);
  // Sign extension happens only when the target is signed and the stored tag is signed. Example:
  // Read(int16_t) from a stored ShortInt 0xFF gives -1.
  if (aSignExtend && IsSignedTag(tag)) bits = static_cast<uint64_t>(SignExtend(bits, width));
  EndValue(tag);
  return bits;
}

template <class T>
bool TBinaryReader::ReadIntegralAsFloat(TValueTag aType, T& aValue) {
  // Handles the integer tags for the float readers; a false return leaves aValue untouched and
  // consumes nothing.
  const int width = IntegerTagWidth(aType);
  if (width == 0) return false;
  uint8_t raw[8];
  InternalRead(raw, width);
  const uint64_t bits = LoadLE(raw, width);
  // Unsigned 64-bit values stay positive: 2^64 - 1 becomes about 1.8e19, not -1.
  aValue = IsSignedTag(aType) ? static_cast<T>(SignExtend(bits, width)) : static_cast<T>(bits);
  return true;
}

std::string TBinaryReader::ReadBytes(int64_t aSize, uint32_t aCap) {
  // Example: size 100 with cap 10 reads 10 bytes and leaves 90 unread; a cap of 0, or one of at
  // least size, reads all 100.
  const int64_t count = (aCap != 0 && aCap < aSize) ? aCap : aSize;
  CheckAvailable(count);  // before allocating for a stored length
  std::string bytes(static_cast<size_t>(count), '\0');
  InternalRead(bytes.data(), count);
  return bytes;
}

void TBinaryReader::Read(char& aAnsiChar) {
  TValueTag tag = kTagAnsiChar;
  int64_t size = 0;
  BeginValue(tag, size);
  // A char accepts only its own tag, with no conversion.
  if (tag != kTagAnsiChar) RaiseConversion(tag, kTagAnsiChar);
  InternalRead(&aAnsiChar, 1);
  EndValue(tag);
}

void TBinaryReader::Read(AnsiString& aAnsiString, uint32_t aSize) {
  TValueTag tag = kTagAnsiString;
  int64_t size = 0;
  BeginValue(tag, size);
  switch (tag) {
    case kTagAnsiString: aAnsiString = AnsiString(ReadBytes(size, aSize)); break;
    // A stored AnsiChar becomes a one-byte string; the cap is not applied to it.
    case kTagAnsiChar: aAnsiString = AnsiString(ReadBytes(1, 0)); break;
    default: RaiseConversion(tag, kTagAnsiString);
  }
  EndValue(tag);
}

void TBinaryReader::Read(bool& aBoolean) {
  TValueTag tag = kTagBoolean;
  int64_t size = 0;
  BeginValue(tag, size);
  if (tag != kTagBoolean) RaiseConversion(tag, kTagBoolean);
  uint8_t raw = 0;
  InternalRead(&raw, 1);
  // Any nonzero byte reads as true, not only 1.
  aBoolean = raw != 0;
  EndValue(tag);
}

// Accepts the 'B' and 'S' tags; the cast keeps the low byte.
void TBinaryReader::Read(uint8_t& aByte) { aByte = static_cast<uint8_t>(ReadIntegral(kTagByte, 1, false)); }

void TBinaryReader::Read(int8_t& aShortInt) {
  aShortInt = static_cast<int8_t>(ReadIntegral(kTagShortInt, 1, false));
}

void TBinaryReader::Read(uint16_t& aWord) { aWord = static_cast<uint16_t>(ReadIntegral(kTagWord, 2, false)); }

void TBinaryReader::Read(int16_t& aSmallInt) {
  aSmallInt = static_cast<int16_t>(ReadIntegral(kTagSmallInt, 2, true));
}

void TBinaryReader::Read(uint32_t& aCardinal) {
  aCardinal = static_cast<uint32_t>(ReadIntegral(kTagCardinal, 4, false));
}

void TBinaryReader::Read(int32_t& aInteger) {
  aInteger = static_cast<int32_t>(ReadIntegral(kTagInteger, 4, true));
}

// Accepts every integer tag and zero-extends all of them, signed ones included.
void TBinaryReader::Read(uint64_t& aUInt64) { aUInt64 = ReadIntegral(kTagUInt64, 8, false); }

// Signed stored tags are sign-extended to 64 bits; unsigned ones keep their value.
void TBinaryReader::Read(int64_t& aInt64) { aInt64 = static_cast<int64_t>(ReadIntegral(kTagInt64, 8, true)); }

void TBinaryReader::Read(void* aData, int64_t aSize) {
  if (aSize < 0) RaiseError("Read: Invalid data size %d", aSize);
  TValueTag tag = kTagData;
  // Seeded with the buffer length, so the base hook reads exactly aSize bytes.
  int64_t size = aSize;
  BeginValue(tag, size);
  if (tag != kTagData) RaiseConversion(tag, kTagData);
  // The stored length comes from outside: it must fit the caller's buffer.
  if (size < 0 || size > aSize) RaiseError("Read: Data block of %d bytes exceeds the buffer of %d bytes", size, aSize);
  // Reads the stored length, which may be less than aSize; the rest of aData is left as it was.
  InternalRead(aData, size);
  EndValue(tag);
}

void TBinaryReader::Read(Extended& aExtended) {
  TValueTag tag = kTagExtended;
  int64_t size = 0;
  BeginValue(tag, size);
  // Accepts 'E', 'f' or any integer tag; 'f' and integers are widened, never narrowed.
  if (tag == kTagExtended) {
    uint8_t raw[kExtendedSize];
    InternalRead(raw, kExtendedSize);
#if defined(__i386__) || defined(_M_IX86)
    Extended value = 0;
    std::memcpy(&value, raw, kExtendedSize);  // the 10 significant bytes; padding stays zero
    aExtended = value;
#else
    aExtended = std::bit_cast<double>(LoadLE64(raw));
#endif
  } else if (tag == kTagSingle) {
    uint8_t raw[4];
    InternalRead(raw, 4);
    // Every float value, NaN and infinities included, converts to Extended without loss.
    aExtended = static_cast<Extended>(std::bit_cast<float>(LoadLE32(raw)));
  } else if (!ReadIntegralAsFloat(tag, aExtended)) {
    RaiseConversion(tag, kTagExtended);
  }
  EndValue(tag);
}

void TBinaryReader::Read(float& aSingle) {
  TValueTag tag = kTagSingle;
  int64_t size = 0;
  BeginValue(tag, size);
  // Accepts 'f' and integer tags only; a stored 'E' raises rather than lose precision.
  if (tag == kTagSingle) {
    uint8_t raw[4];
    InternalRead(raw, 4);
    aSingle = std::bit_cast<float>(LoadLE32(raw));
  } else if (!ReadIntegralAsFloat(tag, aSingle)) {
    RaiseConversion(tag, kTagSingle);
  }
  EndValue(tag);
}

void TBinaryReader::Read(RawByteString& aRawByteString, uint32_t aSize) {
  TValueTag tag = kTagRawByteString;
  int64_t size = 0;
  BeginValue(tag, size);
  // Only the raw-byte tag is accepted; a stored AnsiString does not convert.
  if (tag != kTagRawByteString) RaiseConversion(tag, kTagRawByteString);
  aRawByteString = ReadBytes(size, aSize);
  EndValue(tag);
}

void TBinaryReader::Read(char16_t& aWideChar) {
  TValueTag tag = kTagWideChar;
  int64_t size = 0;
  BeginValue(tag, size);
  // Accepts 'w', or 'a' widened byte for byte.
  if (tag == kTagWideChar) {
    uint8_t raw[2];
    InternalRead(raw, 2);
    aWideChar = static_cast<char16_t>(LoadLE16(raw));
  } else if (tag == kTagAnsiChar) {
    uint8_t raw = 0;  // widened as is, no code-page conversion
    InternalRead(&raw, 1);
    aWideChar = static_cast<char16_t>(raw);
  } else {
    RaiseConversion(tag, kTagWideChar);
  }
  EndValue(tag);
}

void TBinaryReader::Read(std::u16string& aString) {
  TValueTag tag = kTagString;
  int64_t size = 0;
  BeginValue(tag, size);
  switch (tag) {
    // Example: a size of 5 gives 2 code units from 4 bytes, then one more byte is consumed, so the
    // cursor still ends after the value.
    case kTagString:
    case kTagWideString: {
      CheckAvailable(size);  // before allocating for a stored length
      std::u16string value(static_cast<size_t>(size / 2), u'\0');
      // Bytes are copied straight into char16_t storage, which relies on the little-endian host
      // assert.
      InternalRead(value.data(), (size / 2) * 2);
      if (size % 2 != 0) {
        uint8_t odd = 0;  // half a code unit: consumed, not kept
        InternalRead(&odd, 1);
      }
      aString = std::move(value);
      break;
    }
    case kTagAnsiString:
    // Both 8-bit tags are converted from the ANSI code page to UTF-16; an AnsiChar supplies one
    // byte.
    case kTagAnsiChar: aString = platform::AnsiToUtf16(ReadBytes(tag == kTagAnsiChar ? 1 : size, 0)); break;
    case kTagWideChar: {
      uint8_t raw[2];
      InternalRead(raw, 2);
      // A single wide character becomes a string of length 1.
      aString.assign(1, static_cast<char16_t>(LoadLE16(raw)));
      break;
    }
    default: RaiseConversion(tag, kTagString);
  }
  EndValue(tag);
}

void TBinaryReader::ReadNull() {
  TValueTag tag = kTagNull;
  int64_t size = 0;
  BeginValue(tag, size);
  // Only the tag is checked; no payload bytes are consumed.
  if (tag != kTagNull) RaiseConversion(tag, kTagNull);
  EndValue(tag);
}
