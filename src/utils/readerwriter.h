// Typed values in memory: a growable writer and a bounds-checked reader.
//
// TCustomWriter / TCustomReader declare one Write and one Read per supported
// type; TBinaryWriter / TBinaryReader fix the raw little-endian encoding of each
// type, its one-byte value tag and the conversions a read accepts when the
// stored type differs from the requested one. BeginValue / EndValue wrap every
// value and do nothing here; the token stream (utils/serialization.h) overrides
// them to frame each value with its tag, length and terminator.
//
// Neither class is thread-safe: one thread uses an instance at a time.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/exceptions.h"

ZVF_DECLARE_EXCEPTION(EReadException, Exception);
ZVF_DECLARE_EXCEPTION(EWriteException, Exception);

// Raw bytes: payloads, token streams.
using RawByteString = std::string;

// 8-bit text in the system ANSI code page. A type of its own so that overloads
// can tell it from RawByteString (it has its own value tag).
class AnsiString : public std::string {
 public:
  using std::string::string;
  AnsiString() = default;
  explicit AnsiString(std::string aBytes) : std::string(std::move(aBytes)) {}
};

// The floating-point type of tag "E": the processor's widest in the original
// builds, so it differs between them: x87 80-bit extended (10 bytes on the wire)
// on x86, IEEE double (8 bytes) on x86-64.
#if defined(__i386__) || defined(_M_IX86)
using Extended = long double;
inline constexpr int kExtendedSize = 10;
static_assert(LDBL_MANT_DIG == 64, "Extended must be the x87 80-bit format on x86");
#else
using Extended = double;
inline constexpr int kExtendedSize = 8;
#endif

// One-byte value tags.
using TValueTag = uint8_t;
inline constexpr TValueTag kTagNull = '0';
inline constexpr TValueTag kTagAnsiChar = 'a';
inline constexpr TValueTag kTagAnsiString = 'A';
inline constexpr TValueTag kTagBoolean = 'b';
inline constexpr TValueTag kTagByte = 'B';
inline constexpr TValueTag kTagCardinal = 'c';
inline constexpr TValueTag kTagData = 'x';
inline constexpr TValueTag kTagExtended = 'E';
inline constexpr TValueTag kTagInteger = 'i';
inline constexpr TValueTag kTagInt64 = 'I';
inline constexpr TValueTag kTagRawByteString = 'r';
inline constexpr TValueTag kTagShortInt = 'S';
inline constexpr TValueTag kTagSingle = 'f';
inline constexpr TValueTag kTagSmallInt = 's';
inline constexpr TValueTag kTagWideChar = 'w';
inline constexpr TValueTag kTagString = 'U';
inline constexpr TValueTag kTagWord = 'm';
inline constexpr TValueTag kTagUInt64 = 'C';
inline constexpr TValueTag kTagWideString = 'W';  // read only: no writer produces it

// ---------------------------------------------------------------------------
class TCustomWriter : public TObjectEx {
  ZVF_OBJECT("TCustomWriter", EWriteException)

 public:
  // Allocates the first 64 KiB, zero-filled.
  TCustomWriter();
  ~TCustomWriter() override;

  // Appends aSize bytes, growing the buffer by 64 KiB (or by aSize when that is
  // larger) when they do not fit. Out of memory raises std::bad_alloc and keeps
  // the content.
  virtual void WriteRaw(const void* aData, int64_t aSize);
  // Hooks around every value; they do nothing here.
  virtual void BeginValue(TValueTag aType, int64_t aSize);
  virtual void EndValue(TValueTag aType);

  virtual void WriteNull() = 0;
  virtual void Write(char aAnsiChar) = 0;
  virtual void Write(const AnsiString& aAnsiString) = 0;
  virtual void Write(bool aBoolean) = 0;
  virtual void Write(uint8_t aByte) = 0;
  virtual void Write(uint32_t aCardinal) = 0;
  virtual void Write(const void* aData, int64_t aSize) = 0;
  virtual void Write(Extended aExtended) = 0;
  virtual void Write(int32_t aInteger) = 0;
  virtual void Write(int64_t aInt64) = 0;
  virtual void Write(const RawByteString& aRawByteString) = 0;
  virtual void Write(int8_t aShortInt) = 0;
  virtual void Write(float aSingle) = 0;
  virtual void Write(int16_t aSmallInt) = 0;
  virtual void Write(char16_t aWideChar) = 0;
  virtual void Write(const std::u16string& aString) = 0;
  virtual void Write(uint16_t aWord) = 0;
  virtual void Write(uint64_t aUInt64) = 0;
  // A bare literal would otherwise silently become Write(bool).
  void Write(const char*) = delete;
  void Write(const char16_t*) = delete;

  // Copies of the bytes written so far; the writer stays usable.
  RawByteString AsRawByteString() const;
  std::vector<uint8_t> GetBytes() const;

  const uint8_t* Data() const noexcept { return fDataOrg; }
  int64_t Size() const noexcept { return fSize; }
  int64_t Capacity() const noexcept { return fMaxSize; }

  static constexpr int64_t kGrowthStep = 65536;

 private:
  uint8_t* fDataOrg;  // owned, malloc'ed; fMaxSize bytes
  int64_t fSize;      // bytes written
  int64_t fMaxSize;   // capacity
};

// ---------------------------------------------------------------------------
class TCustomReader : public TObjectEx {
  ZVF_OBJECT("TCustomReader", EReadException)

 public:
  // Reads the aSize bytes at aData. With aOwns the reader takes the block, which
  // must come from std::malloc, and frees it on destruction.
  TCustomReader(const void* aData, int64_t aSize, bool aOwns);
  ~TCustomReader() override;

  // Hooks around every value; they do nothing here (BeginValue leaves both
  // arguments unchanged).
  virtual void EndValue(TValueTag aType);
  virtual void BeginValue(TValueTag& aType, int64_t& aSize);

  virtual void Read(char& aAnsiChar) = 0;
  // aSize caps the bytes taken (0: no cap); bytes beyond the cap stay unread.
  virtual void Read(AnsiString& aAnsiString, uint32_t aSize) = 0;
  virtual void Read(bool& aBoolean) = 0;
  virtual void Read(uint8_t& aByte) = 0;
  virtual void Read(uint32_t& aCardinal) = 0;
  // Reads a data block into the aSize bytes at aData; a stored block larger
  // than that is refused.
  virtual void Read(void* aData, int64_t aSize) = 0;
  virtual void Read(Extended& aExtended) = 0;
  virtual void Read(int32_t& aInteger) = 0;
  virtual void Read(int64_t& aInt64) = 0;
  virtual void Read(RawByteString& aRawByteString, uint32_t aSize) = 0;
  virtual void Read(int8_t& aShortInt) = 0;
  virtual void Read(float& aSingle) = 0;
  virtual void Read(int16_t& aSmallInt) = 0;
  virtual void Read(char16_t& aWideChar) = 0;
  // WideString and string are the same C++ type; ReadWideString reads through this.
  virtual void Read(std::u16string& aString) = 0;
  virtual void Read(uint16_t& aWord) = 0;
  virtual void Read(uint64_t& aUInt64) = 0;
  virtual void ReadNull() = 0;

  char ReadAnsiChar();
  AnsiString ReadAnsiString();
  bool ReadBoolean();
  uint8_t ReadByte();
  uint32_t ReadCardinal();
  Extended ReadExtended();
  int64_t ReadInt64();
  int32_t ReadInteger();
  RawByteString ReadRawByteString();
  int8_t ReadShortInt();
  float ReadSingle();
  int16_t ReadSmallInt();
  std::u16string ReadString();
  uint64_t ReadUInt64();
  char16_t ReadWideChar();
  uint16_t ReadWord();
  std::u16string ReadWideString();

  int64_t Position() const noexcept { return fPos; }
  int64_t Size() const noexcept { return fSize; }
  int64_t Remaining() const noexcept { return fSize - fPos; }

 protected:
  // Copies aCount bytes at the cursor and advances; raises "InternalRead:
  // Insufficient data available" (position unchanged) when fewer remain.
  void InternalRead(void* aDest, int64_t aCount);
  // The same without advancing ("InternalPeek: ...").
  void InternalPeek(void* aDest, int64_t aCount);
  // Raises the InternalRead error unless aCount bytes remain: checked before a
  // buffer for a stored length is allocated.
  void CheckAvailable(int64_t aCount) const;

 private:
  const uint8_t* fData;    // the block; owned when fOwns
  const uint8_t* fCursor;  // always fData + fPos
  int64_t fSize;           // block length
  int64_t fPos;            // bytes consumed, 0 <= fPos <= fSize
  bool fOwns;
};

// ---------------------------------------------------------------------------
class TBinaryWriter : public TCustomWriter {
  ZVF_OBJECT("TBinaryWriter", EWriteException)

 public:
  using TCustomWriter::Write;

  void WriteNull() override;
  void Write(char aAnsiChar) override;
  void Write(const AnsiString& aAnsiString) override;
  void Write(bool aBoolean) override;
  void Write(uint8_t aByte) override;
  void Write(uint32_t aCardinal) override;
  void Write(const void* aData, int64_t aSize) override;
  void Write(Extended aExtended) override;
  void Write(int32_t aInteger) override;
  void Write(int64_t aInt64) override;
  void Write(const RawByteString& aRawByteString) override;
  void Write(int8_t aShortInt) override;
  void Write(float aSingle) override;
  void Write(int16_t aSmallInt) override;
  void Write(char16_t aWideChar) override;
  void Write(const std::u16string& aString) override;
  void Write(uint16_t aWord) override;
  void Write(uint64_t aUInt64) override;

 private:
  void WriteValue(TValueTag aType, const void* aData, int64_t aSize);
};

// ---------------------------------------------------------------------------
class TBinaryReader : public TCustomReader {
  ZVF_OBJECT("TBinaryReader", EReadException)

 public:
  using TCustomReader::TCustomReader;
  using TCustomReader::Read;

  void Read(char& aAnsiChar) override;
  void Read(AnsiString& aAnsiString, uint32_t aSize) override;
  void Read(bool& aBoolean) override;
  void Read(uint8_t& aByte) override;
  void Read(uint32_t& aCardinal) override;
  void Read(void* aData, int64_t aSize) override;
  void Read(Extended& aExtended) override;
  void Read(int32_t& aInteger) override;
  void Read(int64_t& aInt64) override;
  void Read(RawByteString& aRawByteString, uint32_t aSize) override;
  void Read(int8_t& aShortInt) override;
  void Read(float& aSingle) override;
  void Read(int16_t& aSmallInt) override;
  void Read(char16_t& aWideChar) override;
  void Read(std::u16string& aString) override;
  void Read(uint16_t& aWord) override;
  void Read(uint64_t& aUInt64) override;
  void ReadNull() override;

 private:
  [[noreturn]] static void RaiseConversion(TValueTag aStored, TValueTag aRequested);
  // Reads an integer stored under any integer tag at most aMaxWidth bytes wide
  // and returns it widened to 64 bits: sign-extended when aSignExtend and the
  // stored tag is signed, zero-extended otherwise.
  uint64_t ReadIntegral(TValueTag aRequested, int aMaxWidth, bool aSignExtend);
  // Reads a floating-point target from an integer tag (as unsigned or signed
  // by the tag); false when aType is not an integer tag.
  template <class T>
  bool ReadIntegralAsFloat(TValueTag aType, T& aValue);
  // Reads aSize bytes as 8-bit text; aCap (0: none) limits the bytes taken.
  std::string ReadBytes(int64_t aSize, uint32_t aCap);
};
