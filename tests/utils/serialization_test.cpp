/*
 * Pins the byte layout of TBinarySerializer tokens and the checks TBinaryDeSerializer makes when
 * reading them. Tests write values and compare exact bytes, then read the values back in the same
 * order. They also feed truncated or altered streams and require each failure to be an
 * EReadException with a fixed message. Serialized builds one stream from a writer callback, and
 * ExpectReadError runs a reader callback that must raise exactly the given text.
 */
#include "utils/serialization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Serialized(const std::function<void(TBinarySerializer&)>& aWrite) {
  TBinarySerializer writer;
  aWrite(writer);
  return writer.GetBytes();
}

// Expects aRead to raise EReadException with exactly aMessage.
void ExpectReadError(const Bytes& aStream, const std::function<void(TBinaryDeSerializer&)>& aRead,
                     const std::string& aMessage) {
  TBinaryDeSerializer reader(aStream.data(), static_cast<int64_t>(aStream.size()), false);
  try {
    aRead(reader);
    // Reaching this line means the read succeeded, and that counts as a failure. Any other
    // exception type escapes the catch and also fails the test.
    ADD_FAILURE() << "no exception, expected: " << aMessage;
  } catch (const EReadException& e) {
    EXPECT_EQ(aMessage, e.what());
  }
}

TEST(TBinarySerializer, TokensByteForByte) {
  struct Case {
    const char* name;
    std::function<void(TBinarySerializer&)> write;
    Bytes expected;
  };
  // Every token ends in the same final byte. String-like values carry a four-byte little-endian
  // length that counts bytes, so "ab" in UTF-16 stores 4. Fixed-size values such as Integer, Word
  // or Boolean have no length field. Extended holds ten payload bytes on 32-bit x86 and eight
  // elsewhere.
  const Case cases[] = {
      {"Integer 5", [](TBinarySerializer& w) { w.Write(5); }, {0x69, 0x05, 0x00, 0x00, 0x00, 0x7C}},
      {"string ab", [](TBinarySerializer& w) { w.Write(std::u16string(u"ab")); },
       {0x55, 0x04, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x7C}},
      {"null", [](TBinarySerializer& w) { w.WriteNull(); }, {0x30, 0x7C}},
      {"empty string", [](TBinarySerializer& w) { w.Write(std::u16string()); }, {0x55, 0x00, 0x00, 0x00, 0x00, 0x7C}},
      {"empty data block", [](TBinarySerializer& w) { w.Write(nullptr, 0); }, {0x78, 0x00, 0x00, 0x00, 0x00, 0x7C}},
      {"AnsiString", [](TBinarySerializer& w) { w.Write(AnsiString("hi")); },
       {0x41, 0x02, 0x00, 0x00, 0x00, 0x68, 0x69, 0x7C}},
      {"RawByteString", [](TBinarySerializer& w) { w.Write(RawByteString("\x00", 1)); },
       {0x72, 0x01, 0x00, 0x00, 0x00, 0x00, 0x7C}},
      {"ShortInt -1", [](TBinarySerializer& w) { w.Write(static_cast<int8_t>(-1)); }, {0x53, 0xFF, 0x7C}},
      {"Word", [](TBinarySerializer& w) { w.Write(static_cast<uint16_t>(0x0102)); }, {0x6D, 0x02, 0x01, 0x7C}},
      {"Boolean false", [](TBinarySerializer& w) { w.Write(false); }, {0x62, 0x00, 0x7C}},
#if defined(__i386__)
      {"Extended 1.5 (x86)", [](TBinarySerializer& w) { w.Write(Extended(1.5L)); },
       {0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xFF, 0x3F, 0x7C}},
#else
      {"Extended 1.5 (x86-64)", [](TBinarySerializer& w) { w.Write(Extended(1.5)); },
       {0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, 0x7C}},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Serialized(c.write)) << c.name;
}

// Each supported type is written once, using integer extremes and a surrogate pair, and is read
// back by its matching typed reader in the same order. Remaining ending at 0 shows that no token
// left bytes unread.
TEST(TBinarySerializer, EveryTypeRoundTrips) {
  const uint8_t block[] = {0xDE, 0xAD, 0xBE, 0xEF};
  TBinarySerializer writer;
  writer.WriteNull();
  writer.Write('a');
  writer.Write(AnsiString("ansi"));
  writer.Write(true);
  writer.Write(static_cast<uint8_t>(250));
  writer.Write(0xFFFFFFFEu);
  writer.Write(block, sizeof block);
  writer.Write(Extended(-0.125));
  writer.Write(INT32_MIN);
  writer.Write(INT64_MIN);
  writer.Write(RawByteString("\x00\x01\xFF", 3));
  writer.Write(static_cast<int8_t>(-128));
  writer.Write(3.25f);
  writer.Write(static_cast<int16_t>(-32768));
  writer.Write(u'\uFFFF');
  writer.Write(std::u16string(u"h\u00e9llo \xd83d\xde00"));
  writer.Write(static_cast<uint16_t>(65535));
  writer.Write(UINT64_MAX);

  const Bytes stream = writer.GetBytes();
  TBinaryDeSerializer reader(stream.data(), static_cast<int64_t>(stream.size()), false);
  reader.ReadNull();
  EXPECT_EQ('a', reader.ReadAnsiChar());
  EXPECT_EQ(AnsiString("ansi"), reader.ReadAnsiString());
  EXPECT_TRUE(reader.ReadBoolean());
  EXPECT_EQ(250, reader.ReadByte());
  EXPECT_EQ(0xFFFFFFFEu, reader.ReadCardinal());
  uint8_t out[4] = {};
  reader.Read(out, sizeof out);
  EXPECT_EQ(0, std::memcmp(block, out, sizeof out));
  EXPECT_EQ(Extended(-0.125), reader.ReadExtended());
  EXPECT_EQ(INT32_MIN, reader.ReadInteger());
  EXPECT_EQ(INT64_MIN, reader.ReadInt64());
  EXPECT_EQ(RawByteString("\x00\x01\xFF", 3), reader.ReadRawByteString());
  EXPECT_EQ(-128, reader.ReadShortInt());
  EXPECT_EQ(3.25f, reader.ReadSingle());
  EXPECT_EQ(-32768, reader.ReadSmallInt());
  EXPECT_EQ(u'\uFFFF', reader.ReadWideChar());
  EXPECT_EQ(u"h\u00e9llo \xd83d\xde00", reader.ReadWideString());
  EXPECT_EQ(65535, reader.ReadWord());
  EXPECT_EQ(UINT64_MAX, reader.ReadUInt64());
  EXPECT_EQ(0, reader.Remaining());
}

TEST(TBinaryDeSerializer, TruncationAndTerminatorErrors) {
  const Bytes integer5 = {0x69, 0x05, 0x00, 0x00, 0x00, 0x7C};
  const auto readInteger = [](TBinaryDeSerializer& r) { r.ReadInteger(); };
  const auto readString = [](TBinaryDeSerializer& r) { r.ReadString(); };
  // Every cut inside a token is a short read, including the final terminator.
  for (size_t keep = 0; keep < integer5.size(); ++keep) {
    // keep runs from 0 to 5, covering every proper prefix of the six-byte token. Even a stream
    // missing only its terminator fails as a short read, not as a terminator mismatch.
    ExpectReadError(Bytes(integer5.begin(), integer5.begin() + static_cast<ptrdiff_t>(keep)), readInteger,
                    "InternalRead: Insufficient data available");
  }
  Bytes badTerminator = integer5;
  // Changing only the final byte leaves the tag, length and value intact, so only the terminator
  // check can fail.
  badTerminator.back() = 0x7D;
  ExpectReadError(badTerminator, readInteger, "Expecting \"|\"");
  // A length field that promises more than the stream holds.
  ExpectReadError({0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0x61, 0x00, 0x7C}, readString,
                  "InternalRead: Insufficient data available");
  // The length promises four bytes, but only three remain after it, so the read fails as a short
  // read.
  ExpectReadError({0x55, 0x04, 0x00, 0x00, 0x00, 0x61, 0x00, 0x7C}, readString,
                  "InternalRead: Insufficient data available");
  ExpectReadError({0x41, 0x00, 0x00, 0x00, 0x80, 0x61, 0x7C}, [](TBinaryDeSerializer& r) { r.ReadAnsiString(); },
                  "InternalRead: Insufficient data available");
  // A string read as an Integer names both tags.
  ExpectReadError(Serialized([](TBinarySerializer& w) { w.Write(std::u16string(u"ab")); }), readInteger,
                  "Unable to convert \"U\" to \"i\"");
  ExpectReadError(Serialized([](TBinarySerializer& w) { w.Write(Extended(1)); }),
                  [](TBinaryDeSerializer& r) { r.ReadSingle(); }, "Unable to convert \"E\" to \"f\"");
}

// Two peeks agree and Position stays 0. At the end of the stream the peek raises its own
// InternalPeek message.
TEST(TBinaryDeSerializer, NextTokenTypePeeksWithoutMoving) {
  const Bytes stream = Serialized([](TBinarySerializer& w) {
    w.Write(7u);
    w.Write(std::u16string(u"x"));
  });
  TBinaryDeSerializer reader(stream.data(), static_cast<int64_t>(stream.size()), false);
  EXPECT_EQ(kTagCardinal, reader.NextTokenType());
  EXPECT_EQ(kTagCardinal, reader.NextTokenType());
  EXPECT_EQ(0, reader.Position());
  EXPECT_EQ(7u, reader.ReadCardinal());
  EXPECT_EQ(kTagString, reader.NextTokenType());
  EXPECT_EQ(u"x", reader.ReadString());
  try {
    reader.NextTokenType();
    FAIL() << "no exception at the end";
  } catch (const EReadException& e) {
    EXPECT_STREQ("InternalPeek: Insufficient data available", e.what());
  }
}

TEST(TBinaryDeSerializer, DataBlockLongerThanTheBufferIsRefused) {
  const uint8_t six[] = {1, 2, 3, 4, 5, 6};
  const Bytes stream = Serialized([&](TBinarySerializer& w) { w.Write(six, sizeof six); });
  uint8_t buffer[8] = {0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
  // Refusing a 6-byte block for a 4-byte buffer writes nothing: buffer[0] and buffer[4] keep their
  // old values.
  ExpectReadError(stream, [&](TBinaryDeSerializer& r) { r.Read(buffer, 4); },
                  "Read: Data block of 6 bytes exceeds the buffer of 4 bytes");
  EXPECT_EQ(0xEE, buffer[4]);
  EXPECT_EQ(0, buffer[0]);
  // A shorter block fills the front of a larger buffer.
  TBinaryDeSerializer reader(stream.data(), static_cast<int64_t>(stream.size()), false);
  // The 8-byte buffer takes the block in its first six bytes and leaves the rest untouched, and
  // the whole token is consumed.
  reader.Read(buffer, sizeof buffer);
  EXPECT_EQ(6, buffer[5]);
  EXPECT_EQ(0xEE, buffer[6]);
  EXPECT_EQ(0, reader.Remaining());
}

TEST(TBinaryDeSerializer, StringShapes) {
  // An odd byte length keeps the whole code units and consumes the half one.
  const Bytes odd = {0x55, 0x03, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x7C};
  // A byte length of 3 covers one full UTF-16 unit plus one stray byte. The stray byte is skipped
  // and the terminator still matches.
  TBinaryDeSerializer oddReader(odd.data(), static_cast<int64_t>(odd.size()), false);
  EXPECT_EQ(u"a", oddReader.ReadString());
  EXPECT_EQ(0, oddReader.Remaining());
  // "W" reads like "U".
  const Bytes wide = {0x57, 0x02, 0x00, 0x00, 0x00, 0x7A, 0x00, 0x7C};
  TBinaryDeSerializer wideReader(wide.data(), static_cast<int64_t>(wide.size()), false);
  EXPECT_EQ(u"z", wideReader.ReadString());
}

// A cap below the stored size leaves the rest unread, so the terminator check
// then fails; a cap at or above it reads the whole value.
TEST(TBinaryDeSerializer, StringSizeCap) {
  const Bytes stream = Serialized([](TBinarySerializer& w) { w.Write(RawByteString("abcd")); });
  TBinaryDeSerializer whole(stream.data(), static_cast<int64_t>(stream.size()), false);
  RawByteString value;
  whole.Read(value, 10);
  EXPECT_EQ("abcd", value);
  TBinaryDeSerializer capped(stream.data(), static_cast<int64_t>(stream.size()), false);
  EXPECT_THROW(capped.Read(value, 2), EReadException);
  // Although the read raised, value already holds the two bytes taken under the cap.
  EXPECT_EQ("ab", value);
  EXPECT_EQ(8, capped.Position());  // tag, length, two bytes, and the "c" taken for a terminator
}

// 0x100000000 is one past the largest 32-bit length, so BeginValue refuses it and writes nothing,
// and Size stays 0. 0xFFFFFFFF yields just the tag and length, with no payload or terminator yet.
TEST(TBinarySerializer, RefusesValuesTooLongForTheLengthField) {
  TBinarySerializer writer;
  try {
    writer.BeginValue(kTagData, int64_t{0x100000000});
    FAIL() << "no exception";
  } catch (const EWriteException& e) {
    EXPECT_STREQ("BeginValue: A value of 4294967296 bytes is too long for a token", e.what());
  }
  EXPECT_EQ(0, writer.Size());
  writer.BeginValue(kTagData, int64_t{0xFFFFFFFF});  // the largest that fits
  EXPECT_EQ((Bytes{0x78, 0xFF, 0xFF, 0xFF, 0xFF}), writer.GetBytes());
}

}  // namespace
