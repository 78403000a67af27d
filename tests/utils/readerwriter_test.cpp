/*
 * Tests the binary reader and writer and their tagged counterparts. TBinaryWriter writes values
 * raw and little-endian, with no tags, lengths or padding, into a buffer that starts at 64 KiB and
 * grows on demand. TBinaryReader reads such bytes back; a read that does not fit raises
 * EReadException and moves nothing. TBinarySerializer puts a tag byte before each value, and a
 * 4-byte length after the tag for variable-length ones. TBinaryDeSerializer uses the stored tag to
 * accept or refuse the requested type and to widen the value. The conversion tests try every
 * stored tag against every read and check integer extension and integer-to-float results.
 */
#include "utils/readerwriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "utils/serialization.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Writer

TEST(TBinaryWriter, FreshWriterIsEmptyAndEmptyStringAddsNothing) {
  TBinaryWriter writer;
  EXPECT_EQ(RawByteString(), writer.AsRawByteString());
  // A fresh writer already holds one 64 KiB step of capacity while its content is empty.
  EXPECT_EQ(65536, writer.Capacity());
  writer.Write(std::u16string());
  writer.Write(AnsiString());
  writer.Write(RawByteString());
  EXPECT_EQ(RawByteString(), writer.AsRawByteString());
}

TEST(TBinaryWriter, GrowthRule) {
  TBinaryWriter large;
  const std::vector<uint8_t> block(70000, 0xAB);
  large.WriteRaw(block.data(), 70000);
  // A write larger than the free space grows the buffer by exactly its size: 65536 + 70000 =
  // 135536.
  EXPECT_EQ(65536 + 70000, large.Capacity());

  // Small writes grow by one 64 KiB step when they cross the end, keeping the content.
  TBinaryWriter small;
  const std::vector<uint8_t> filler(65530, 0x11);
  small.WriteRaw(filler.data(), 65530);
  const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // 65530 + 10 = 65540 crosses the 65536 end by 4 bytes, so one step is added, giving 131072, and
  // the earlier bytes are kept.
  small.WriteRaw(ten, 10);
  EXPECT_EQ(2 * 65536, small.Capacity());
  ASSERT_EQ(65540, small.Size());
  EXPECT_EQ(0x11, small.Data()[65529]);
  EXPECT_EQ(0, std::memcmp(small.Data() + 65530, ten, 10));
}

TEST(TBinaryWriter, CopiesLeaveTheWriterUsable) {
  TBinaryWriter writer;
  writer.Write(static_cast<uint8_t>(7));
  EXPECT_EQ(RawByteString("\x07"), writer.AsRawByteString());
  // AsRawByteString and GetBytes copy the content out, so writing can go on afterwards.
  EXPECT_EQ(Bytes{7}, writer.GetBytes());
  writer.Write(static_cast<uint8_t>(8));
  EXPECT_EQ(RawByteString("\x07\x08"), writer.AsRawByteString());
}

TEST(TBinaryWriter, RefusesNegativeSizes) {
  TBinaryWriter writer;
  const uint8_t byte = 1;
  // Negative sizes raise before anything is stored, so Size stays 0.
  EXPECT_THROW(writer.WriteRaw(&byte, -1), EWriteException);
  EXPECT_THROW(writer.Write(&byte, -1), EWriteException);
  EXPECT_EQ(0, writer.Size());
}

// The raw encoding of every type, without tags.
TEST(TBinaryWriter, RawEncodingIsLittleEndianWithoutPadding) {
  struct Case {
    const char* name;
    std::function<void(TBinaryWriter&)> write;
    Bytes expected;
  };
  // The expected bytes are the values in little-endian order: the Integer -2 becomes FE FF FF FF,
  // a UTF-16 unit becomes two bytes with the low byte first, and strings and data carry no length
  // or terminator.
  const Case cases[] = {
      {"null", [](TBinaryWriter& w) { w.WriteNull(); }, {}},
      {"AnsiChar", [](TBinaryWriter& w) { w.Write('z'); }, {0x7A}},
      {"AnsiString", [](TBinaryWriter& w) { w.Write(AnsiString("ab")); }, {0x61, 0x62}},
      {"Boolean", [](TBinaryWriter& w) { w.Write(true); }, {0x01}},
      {"Byte", [](TBinaryWriter& w) { w.Write(static_cast<uint8_t>(0xFE)); }, {0xFE}},
      {"Cardinal", [](TBinaryWriter& w) { w.Write(0x01020304u); }, {0x04, 0x03, 0x02, 0x01}},
      {"data", [](TBinaryWriter& w) { w.Write("\x01\x02\x03", 3); }, {0x01, 0x02, 0x03}},
      {"Integer", [](TBinaryWriter& w) { w.Write(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"Int64", [](TBinaryWriter& w) { w.Write(int64_t{-2}); }, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"RawByteString", [](TBinaryWriter& w) { w.Write(RawByteString("\x00\xFF", 2)); }, {0x00, 0xFF}},
      {"ShortInt", [](TBinaryWriter& w) { w.Write(static_cast<int8_t>(-1)); }, {0xFF}},
      {"Single", [](TBinaryWriter& w) { w.Write(1.5f); }, {0x00, 0x00, 0xC0, 0x3F}},
      {"SmallInt", [](TBinaryWriter& w) { w.Write(static_cast<int16_t>(-2)); }, {0xFE, 0xFF}},
      {"WideChar", [](TBinaryWriter& w) { w.Write(u'\u20AC'); }, {0xAC, 0x20}},
      {"string", [](TBinaryWriter& w) { w.Write(std::u16string(u"a\u20AC")); }, {0x61, 0x00, 0xAC, 0x20}},
      {"Word", [](TBinaryWriter& w) { w.Write(static_cast<uint16_t>(0xBEEF)); }, {0xEF, 0xBE}},
      {"UInt64", [](TBinaryWriter& w) { w.Write(uint64_t{0x0102030405060708}); },
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
#if defined(__i386__)
      {"Extended (x87, 10 bytes)", [](TBinaryWriter& w) { w.Write(Extended(1.5L)); },
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xFF, 0x3F}},
#else
      {"Extended (double, 8 bytes)", [](TBinaryWriter& w) { w.Write(Extended(1.5)); },
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}},
#endif
  };
  // A fresh writer for each case, so each expected list holds that value's bytes alone.
  for (const Case& c : cases) {
    TBinaryWriter writer;
    c.write(writer);
    EXPECT_EQ(c.expected, writer.GetBytes()) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Reader

TEST(TBinaryReader, ReadsFixedWidthValuesBackInOrder) {
  TBinaryWriter writer;
  writer.Write(-5);
  writer.Write(uint64_t{0xFFFFFFFFFFFFFFFF});
  writer.Write(static_cast<int16_t>(-300));
  writer.Write(u'x');
  writer.Write(true);
  writer.Write(0.25f);
  writer.Write(Extended(-3.5));
  // With false the reader does not own the buffer; the writer's storage stays the writer's.
  TBinaryReader reader(writer.Data(), writer.Size(), false);
  EXPECT_EQ(-5, reader.ReadInteger());
  EXPECT_EQ(uint64_t{0xFFFFFFFFFFFFFFFF}, reader.ReadUInt64());
  EXPECT_EQ(-300, reader.ReadSmallInt());
  EXPECT_EQ(u'x', reader.ReadWideChar());
  EXPECT_TRUE(reader.ReadBoolean());
  EXPECT_EQ(0.25f, reader.ReadSingle());
  EXPECT_EQ(Extended(-3.5), reader.ReadExtended());
  EXPECT_EQ(0, reader.Remaining());
  // Consumes nothing, so it succeeds even with no bytes remaining.
  reader.ReadNull();  // no bytes
}

// Without a hook that delivers stored lengths, variable-length values read as
// empty; the data block uses the caller's size.
TEST(TBinaryReader, AloneReadsVariableLengthValuesAsEmpty) {
  const uint8_t block[] = {1, 2, 3};
  TBinaryReader reader(block, sizeof block, false);
  // Without a stored length these reads return empty and consume nothing, which is why the data
  // read below still starts at byte 0.
  EXPECT_EQ(std::u16string(), reader.ReadString());
  EXPECT_EQ(AnsiString(), reader.ReadAnsiString());
  EXPECT_EQ(RawByteString(), reader.ReadRawByteString());
  uint8_t out[2] = {0, 0};
  reader.Read(out, 2);
  EXPECT_EQ(1, out[0]);
  EXPECT_EQ(2, out[1]);
  EXPECT_EQ(2, reader.Position());
}

// Five bytes: after one Byte, four remain, too few for the eight of an Int64.
TEST(TBinaryReader, ShortReadRaisesAndKeepsThePosition) {
  const uint8_t block[] = {1, 2, 3, 4, 5};
  TBinaryReader reader(block, sizeof block, false);
  EXPECT_EQ(static_cast<uint8_t>(1), reader.ReadByte());
  try {
    reader.ReadInt64();
    FAIL() << "no exception";
  } catch (const EReadException& e) {
    EXPECT_STREQ("InternalRead: Insufficient data available", e.what());
  }
  // The refused read leaves the position where it was.
  EXPECT_EQ(1, reader.Position());
  // Bytes 2, 3, 4 and 5 read little-endian give 0x05040302.
  EXPECT_EQ(0x05040302u, reader.ReadCardinal());  // the failed read consumed nothing
}

TEST(TBinaryReader, DataBlockNeverExceedsTheCallersBuffer) {
  const uint8_t block[] = {1, 2, 3};
  TBinaryReader reader(block, sizeof block, false);
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_THROW(reader.Read(out, 4), EReadException);  // 4 asked, 3 present
  EXPECT_THROW(reader.Read(out, -1), EReadException);
  // A refused block read leaves the caller's buffer and the position untouched.
  EXPECT_EQ((std::vector<uint8_t>{9, 9, 9, 9}), std::vector<uint8_t>(out, out + 4));
  EXPECT_EQ(0, reader.Position());
}

TEST(TBinaryReader, OwnedBlockIsFreedAndInvalidBlocksRefused) {
  // Allocated with malloc because a reader given true frees the block itself when destroyed.
  auto* owned = static_cast<uint8_t*>(std::malloc(4));
  std::memset(owned, 0x7F, 4);
  {
    TBinaryReader reader(owned, 4, true);  // the leak checker sees a missing free
    EXPECT_EQ(0x7F7F7F7F, reader.ReadInteger());
  }
  // A null block with a non-zero size and a negative size are both refused in the constructor.
  EXPECT_THROW(TBinaryReader(nullptr, 1, false), EReadException);
  const uint8_t byte = 0;
  EXPECT_THROW(TBinaryReader(&byte, -1, false), EReadException);
  // A null block of size 0 is accepted, but any read from it raises.
  TBinaryReader empty(nullptr, 0, false);
  EXPECT_THROW(empty.ReadByte(), EReadException);
}

// ---------------------------------------------------------------------------
// Conversions (the tags come from the token stream).

struct StoredToken {
  // The tag byte the serializer writes before this token; the test also uses it as a character to
  // look up in the accepted lists.
  TValueTag tag;
  std::function<void(TBinarySerializer&)> write;
};

// One token of every tag; "W" has no writer and is framed by hand.
std::vector<StoredToken> OneTokenPerTag() {
  // The tokens follow no particular order; the test pairs every one of them with every read.
  return {
      {kTagNull, [](TBinarySerializer& w) { w.WriteNull(); }},
      {kTagAnsiChar, [](TBinarySerializer& w) { w.Write('q'); }},
      {kTagAnsiString, [](TBinarySerializer& w) { w.Write(AnsiString("ab")); }},
      {kTagBoolean, [](TBinarySerializer& w) { w.Write(true); }},
      {kTagByte, [](TBinarySerializer& w) { w.Write(static_cast<uint8_t>(200)); }},
      {kTagCardinal, [](TBinarySerializer& w) { w.Write(7u); }},
      {kTagData, [](TBinarySerializer& w) { w.Write("\x01\x02", 2); }},
      {kTagExtended, [](TBinarySerializer& w) { w.Write(Extended(2.5)); }},
      {kTagInteger, [](TBinarySerializer& w) { w.Write(-7); }},
      {kTagInt64, [](TBinarySerializer& w) { w.Write(int64_t{-8}); }},
      {kTagRawByteString, [](TBinarySerializer& w) { w.Write(RawByteString("rb")); }},
      {kTagShortInt, [](TBinarySerializer& w) { w.Write(static_cast<int8_t>(-3)); }},
      {kTagSingle, [](TBinarySerializer& w) { w.Write(0.5f); }},
      {kTagSmallInt, [](TBinarySerializer& w) { w.Write(static_cast<int16_t>(-4)); }},
      {kTagWideChar, [](TBinarySerializer& w) { w.Write(u'w'); }},
      {kTagString, [](TBinarySerializer& w) { w.Write(std::u16string(u"us")); }},
      {kTagWord, [](TBinarySerializer& w) { w.Write(static_cast<uint16_t>(40000)); }},
      {kTagUInt64, [](TBinarySerializer& w) { w.Write(uint64_t{9}); }},
      {kTagWideString, [](TBinarySerializer& w) { w.WriteRaw("W\x02\x00\x00\x00z\x00|", 8); }},
  };
}

struct RequestedRead {
  const char* name;
  TValueTag tag;
  // Each wider integer read accepts the tags of the narrower one plus two more, and the signed and
  // unsigned reads of one width accept the same set.
  const char* accepted;  // the stored tags this read takes
  std::function<void(TBinaryDeSerializer&)> read;
};

TEST(TBinaryReaderConversion, AcceptsExactlyTheTagsOfTheTable) {
  const RequestedRead reads[] = {
      {"null", kTagNull, "0", [](TBinaryDeSerializer& r) { r.ReadNull(); }},
      {"AnsiChar", kTagAnsiChar, "a", [](TBinaryDeSerializer& r) { r.ReadAnsiChar(); }},
      {"Boolean", kTagBoolean, "b", [](TBinaryDeSerializer& r) { r.ReadBoolean(); }},
      {"Byte", kTagByte, "BS", [](TBinaryDeSerializer& r) { r.ReadByte(); }},
      {"ShortInt", kTagShortInt, "BS", [](TBinaryDeSerializer& r) { r.ReadShortInt(); }},
      {"Word", kTagWord, "BSms", [](TBinaryDeSerializer& r) { r.ReadWord(); }},
      {"SmallInt", kTagSmallInt, "BSms", [](TBinaryDeSerializer& r) { r.ReadSmallInt(); }},
      {"Cardinal", kTagCardinal, "BSmsci", [](TBinaryDeSerializer& r) { r.ReadCardinal(); }},
      {"Integer", kTagInteger, "BSmsci", [](TBinaryDeSerializer& r) { r.ReadInteger(); }},
      {"UInt64", kTagUInt64, "BSmsciCI", [](TBinaryDeSerializer& r) { r.ReadUInt64(); }},
      {"Int64", kTagInt64, "BSmsciCI", [](TBinaryDeSerializer& r) { r.ReadInt64(); }},
      {"Single", kTagSingle, "fBmcCSsiI", [](TBinaryDeSerializer& r) { r.ReadSingle(); }},
      {"Extended", kTagExtended, "EfBmcCSsiI", [](TBinaryDeSerializer& r) { r.ReadExtended(); }},
      {"WideChar", kTagWideChar, "wa", [](TBinaryDeSerializer& r) { r.ReadWideChar(); }},
      {"AnsiString", kTagAnsiString, "Aa", [](TBinaryDeSerializer& r) { r.ReadAnsiString(); }},
      {"RawByteString", kTagRawByteString, "r", [](TBinaryDeSerializer& r) { r.ReadRawByteString(); }},
      {"string", kTagString, "UWAaw", [](TBinaryDeSerializer& r) { r.ReadString(); }},
      {"data", kTagData, "x",
       [](TBinaryDeSerializer& r) {
         uint8_t out[8];
         r.Read(out, sizeof out);
       }},
  };
  // Serializes one token, then runs every read against its own fresh reader over that token.
  for (const StoredToken& stored : OneTokenPerTag()) {
    TBinarySerializer writer;
    stored.write(writer);
    // A refused read has consumed the tag, plus a 4-byte length for variable-length tags, so the
    // expected position is 5 or 1.
    const int64_t headerSize = IsVariableLengthTag(stored.tag) ? 5 : 1;
    for (const RequestedRead& read : reads) {
      const bool accepted = std::strchr(read.accepted, stored.tag) != nullptr;
      const std::string what = std::string(read.name) + " from '" + static_cast<char>(stored.tag) + "'";
      // A fresh reader for each pair, so every read starts at the token's tag.
      TBinaryDeSerializer reader(writer.Data(), writer.Size(), false);
      if (accepted) {
        EXPECT_NO_THROW(read.read(reader)) << what;
        // An accepted read must consume the whole token, payload included.
        EXPECT_EQ(0, reader.Remaining()) << what;
        continue;
      }
      try {
        read.read(reader);
        ADD_FAILURE() << what << ": accepted";
      } catch (const EReadException& e) {
        // The message names the stored tag and the requested tag, each in double quotes.
        const std::string expected = std::string("Unable to convert \"") + static_cast<char>(stored.tag) +
                                     "\" to \"" + static_cast<char>(read.tag) + "\"";
        EXPECT_EQ(expected, e.what()) << what;
        EXPECT_EQ(headerSize, reader.Position()) << what << ": only tag and length consumed";
      }
    }
  }
}

template <class To, class From>
To Convert(From aStored) {
  TBinarySerializer writer;
  writer.Write(aStored);
  TBinaryDeSerializer reader(writer.Data(), writer.Size(), false);
  To value{};
  reader.Read(value);
  // The converted read must still consume the whole token, whatever the target type.
  EXPECT_EQ(0, reader.Remaining());
  return value;
}

TEST(TBinaryReaderConversion, ExtendsAsTheTableSays) {
  // Signed targets sign-extend signed tags and zero-extend unsigned ones.
  EXPECT_EQ(-1, Convert<int32_t>(int8_t{-1}));
  EXPECT_EQ(200, Convert<int16_t>(uint8_t{200}));
  EXPECT_EQ(-2, Convert<int16_t>(int8_t{-2}));
  // Same width: the two stored bytes are kept as they are, so 0xFFFF reads as -1.
  EXPECT_EQ(-1, Convert<int16_t>(uint16_t{0xFFFF}));  // 2 bytes as stored
  EXPECT_EQ(-1, Convert<int16_t>(int16_t{-1}));
  EXPECT_EQ(65535, Convert<int32_t>(uint16_t{0xFFFF}));
  EXPECT_EQ(-300, Convert<int32_t>(int16_t{-300}));
  EXPECT_EQ(-1, Convert<int32_t>(uint32_t{0xFFFFFFFF}));  // 4 bytes as stored
  EXPECT_EQ(int64_t{4294967295}, Convert<int64_t>(uint32_t{0xFFFFFFFF}));
  EXPECT_EQ(int64_t{40000}, Convert<int64_t>(uint16_t{40000}));
  EXPECT_EQ(-1, Convert<int64_t>(int32_t{-1}));
  EXPECT_EQ(-2, Convert<int64_t>(int8_t{-2}));
  EXPECT_EQ(-1, Convert<int64_t>(UINT64_MAX));  // 8 bytes as stored
  // A Byte tag read into a signed byte keeps its bits, so 255 becomes -1.
  EXPECT_EQ(-1, Convert<int8_t>(uint8_t{255}));
  // Unsigned targets always zero-extend, also from signed tags.
  EXPECT_EQ(255u, Convert<uint32_t>(int8_t{-1}));
  EXPECT_EQ(254u, Convert<uint32_t>(int8_t{-2}));
  EXPECT_EQ(65535u, Convert<uint32_t>(int16_t{-1}));
  EXPECT_EQ(0xFFFFFFFFu, Convert<uint32_t>(int32_t{-1}));
  EXPECT_EQ(255, Convert<uint16_t>(int8_t{-1}));
  EXPECT_EQ(255, Convert<uint8_t>(int8_t{-1}));
  EXPECT_EQ(uint64_t{255}, Convert<uint64_t>(int8_t{-1}));
  EXPECT_EQ(uint64_t{0xFFFFFFFF}, Convert<uint64_t>(int32_t{-1}));
  EXPECT_EQ(UINT64_MAX, Convert<uint64_t>(int64_t{-1}));
  EXPECT_EQ(uint64_t{123456789}, Convert<uint64_t>(123456789u));
  // Characters and text.
  EXPECT_EQ(u'\u00E9', Convert<char16_t>('\xE9'));  // zero-extended, no code page
  EXPECT_EQ(u"x", Convert<std::u16string>('x'));
  EXPECT_EQ(u"\u20AC", Convert<std::u16string>(u'\u20AC'));
  EXPECT_EQ(u"ab", Convert<std::u16string>(AnsiString("ab")));
}

TEST(TBinaryReaderConversion, IntegersToFloatingPoint) {
  EXPECT_EQ(-1.0f, Convert<float>(int64_t{-1}));
  EXPECT_EQ(-2.0f, Convert<float>(int8_t{-2}));
  EXPECT_EQ(65535.0f, Convert<float>(uint16_t{0xFFFF}));
  EXPECT_EQ(4294967295.0, static_cast<double>(Convert<Extended>(uint32_t{0xFFFFFFFF})));
  EXPECT_EQ(Extended(-7), Convert<Extended>(int32_t{-7}));
  EXPECT_EQ(Extended(1.5), Convert<Extended>(1.5f));
  // Unsigned 64-bit values stay positive: 2^64 - 1 is about 1.8e19, not -1.
  const float asSingle = Convert<float>(UINT64_MAX);
  EXPECT_GT(asSingle, 1.8e19f);
  const Extended asExtended = Convert<Extended>(UINT64_MAX);
  EXPECT_GT(asExtended, Extended(1.8e19));
  // With a 10-byte Extended the 64-bit mantissa holds 2^64 - 1 exactly; an 8-byte double rounds it
  // up to 2^64.
  EXPECT_EQ(std::ldexp(Extended(1), 64) - (kExtendedSize == 10 ? 1 : 0), asExtended);
}

// x86: the full 64-bit mantissa survives the 10 bytes (a double would lose it).
TEST(TBinaryReaderConversion, ExtendedRoundTripKeepsItsPrecision) {
  // 1 plus the smallest step above 1 for Extended's mantissa; it survives the round trip only if
  // the stored bytes keep the full precision.
  const Extended value = 1 + std::ldexp(Extended(1), -(std::numeric_limits<Extended>::digits - 1));
  ASSERT_NE(Extended(1), value);
  EXPECT_EQ(value, Convert<Extended>(value));
  // The largest negative value and infinity also come back unchanged, so the encoding keeps the
  // sign and the special values.
  EXPECT_EQ(-std::numeric_limits<Extended>::max(), Convert<Extended>(-std::numeric_limits<Extended>::max()));
  EXPECT_TRUE(std::isinf(Convert<Extended>(std::numeric_limits<Extended>::infinity())));
}

}  // namespace
