// The UNC locator's payloads: index and grab requests whose announced lengths
// do not fit are refused before anything is read, and the grab reply is
// written byte for byte as the token serializer would write it.
#include "fontlib/unclocator/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/serialization.h"

namespace {

// Writes aValue least significant byte first, the order the payload integers are read in:
// 0xA1B2C3D4 gives the bytes D4 C3 B2 A1.
std::string Le32(uint32_t aValue) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((aValue >> (8 * i)) & 0xFF);
  return out;
}

// Encodes each UTF-16 unit as two bytes, low byte first, with no terminator. The nine-unit path
// below becomes 18 bytes, which is why the "whole" case announces 9.
std::string Utf16(const std::u16string& aText) {
  std::string out;
  for (const char16_t c : aText) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

const uint8_t* Bytes(const std::string& aText) { return reinterpret_cast<const uint8_t*>(aText.data()); }

struct IndexCase {
  const char* name;
  std::string payload;
  bool accepted;
  std::u16string path;
};

TEST(UNCWire, IndexRequestsAreReadOnlyWhenTheirPathFits) {
  const std::string path = Utf16(u"\\\\srv\\f\u00e9\\");
  // An index payload is a 32-bit id, two option bytes, a 32-bit count of UTF-16 units, then the
  // path. Bytes past count*2 are ignored, so a count of 2 yields just the two leading backslashes.
  // Otherwise the payload is refused: a count of 10 asks for 20 bytes where 18 follow, 17 bytes
  // leave half a unit, and 0xFFFFFFFF claims far more than is present.
  const IndexCase cases[] = {
      {"whole", Le32(7) + std::string("\x01\x00", 2) + Le32(9) + path, true, u"\\\\srv\\f\u00e9\\"},
      {"bytes after the path", Le32(7) + std::string("\x01\x00", 2) + Le32(2) + path, true, u"\\\\"},
      {"empty path", Le32(7) + std::string(2, '\0') + Le32(0), true, u""},
      {"one unit short", Le32(7) + std::string("\x01\x00", 2) + Le32(10) + path, false, u""},
      {"odd byte short", Le32(7) + std::string("\x01\x00", 2) + Le32(9) + path.substr(0, 17), false, u""},
      {"huge count", Le32(7) + std::string("\x01\x00", 2) + Le32(0xFFFFFFFF) + path, false, u""},
      {"shorter than the record", Le32(7) + std::string("\x01\x00", 2) + "\x00\x00\x00", false, u""},
      {"nothing", "", false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = ParseIndexRequest(Bytes(c.payload), c.payload.size());
    ASSERT_EQ(request.has_value(), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(request->fId, 7u);
    EXPECT_EQ(request->fPath, c.path);
  }
  // An empty path leaves only the option bytes to check. The first byte, 0x02 here, sets
  // fAllFiles, and the zero second byte leaves fRecursive false.
  const std::string options = Le32(1) + std::string("\x02\x00", 2) + Le32(0);
  EXPECT_TRUE(ParseIndexRequest(Bytes(options), options.size())->fAllFiles);  // any non-zero byte is true
  EXPECT_FALSE(ParseIndexRequest(Bytes(options), options.size())->fRecursive);
}

// Builds a grab request's token stream with TBinarySerializer itself: the count as an int32 token,
// then each path as a string token.
std::string Tokens(int32_t aCount, const std::vector<std::u16string>& aPaths) {
  TBinarySerializer out;
  out.Write(aCount);
  for (const auto& path : aPaths) out.Write(path);
  return out.AsRawByteString();
}

struct GrabCase {
  const char* name;
  std::string payload;
  bool accepted;
  std::u16string file1, file2;
};

TEST(UNCWire, GrabRequestsAreReadOnlyWhenTheirTokenStreamFits) {
  const std::string one = Tokens(1, {u"C:\\a.ttf"});
  const std::string two = Tokens(2, {u"C:\\a.pfm", u"C:\\a.pfb"});
  const std::string five = Tokens(5, {u"x", u"y"});
  // A grab payload is a 32-bit request id, a 32-bit stream length, then the stream. It is refused
  // when the length runs past the payload or cuts a token, when a counted path is missing, or when
  // the header is short. A count above two is accepted, and only the first two paths are taken.
  const GrabCase cases[] = {
      {"one file", Le32(9) + Le32(static_cast<uint32_t>(one.size())) + one, true, u"C:\\a.ttf", u""},
      {"two files", Le32(9) + Le32(static_cast<uint32_t>(two.size())) + two, true, u"C:\\a.pfm", u"C:\\a.pfb"},
      {"no file", Le32(9) + Le32(6) + Tokens(0, {}), true, u"", u""},
      {"count above two", Le32(9) + Le32(static_cast<uint32_t>(five.size())) + five, true, u"x", u"y"},
      {"stream longer than the payload", Le32(9) + Le32(static_cast<uint32_t>(one.size() + 1)) + one, false, u"", u""},
      {"huge stream length", Le32(9) + Le32(0xFFFFFFFF) + one, false, u"", u""},
      {"path cut by the stream length", Le32(9) + Le32(static_cast<uint32_t>(one.size() - 3)) + one, false, u"", u""},
      {"count without its path", Le32(9) + Le32(6) + Tokens(1, {}), false, u"", u""},
      {"shorter than the header", Le32(9) + "\x01", false, u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = ParseGrabRequest(Bytes(c.payload), c.payload.size());
    ASSERT_EQ(request.has_value(), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(request->fRequestId, 9u);
    EXPECT_EQ(request->fFile1, c.file1);
    EXPECT_EQ(request->fFile2, c.file2);
  }
}

TEST(UNCWire, GrabRepliesAreTheSerializersTokensAfterIdAndLength) {
  const std::string data1 = "0123456789", data2 = "pfb";
  // Both shapes are checked, because the second size and block follow only a true flag.
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second);
    TBinarySerializer tokens;
    tokens.Write(static_cast<uint32_t>(data1.size()));
    tokens.Write(data1.data(), static_cast<int64_t>(data1.size()));
    tokens.Write(second);
    if (second) {
      tokens.Write(static_cast<uint32_t>(data2.size()));
      tokens.Write(data2.data(), static_cast<int64_t>(data2.size()));
    }
    const std::string stream = tokens.AsRawByteString();
    // The expected bytes are the request id, the stream length, the serializer's tokens and one
    // trailing zero byte. GrabReplySize must predict this exact length from the sizes alone.
    const std::string expected = Le32(0xA1B2C3D4) + Le32(static_cast<uint32_t>(stream.size())) + stream + '\0';
    auto reply = TManagedRef<TZVFMSCommand>::Adopt(BuildGrabReply(0xA1B2C3D4, Bytes(data1), 10, second, Bytes(data2), 3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply->Data()), reply->DataSize()), expected);
    EXPECT_EQ(GrabReplySize(10, second, 3), expected.size());
  }
  // An empty (unreadable) file is a zero size and an empty block.
  auto empty = TManagedRef<TZVFMSCommand>::Adopt(BuildGrabReply(1, nullptr, 0, false, nullptr, 0));
  EXPECT_EQ(empty->DataSize(), GrabReplySize(0, false, 0));
}

TEST(UNCWire, AReplyThatWouldNotFitOneMessageIsRefused) {
  // The limit stays below 2^30 bytes. A reply carrying exactly that many data bytes exceeds it
  // once the header and tokens are added, so BuildGrabReply throws. Passing null data with that
  // size shows the refusal comes from the sizes.
  EXPECT_LT(GrabReplyLimit(), 1ull << 30);
  EXPECT_GT(GrabReplySize(GrabReplyLimit(), false, 0), GrabReplyLimit());
  EXPECT_THROW(BuildGrabReply(1, nullptr, static_cast<uint32_t>(GrabReplyLimit()), false, nullptr, 0), Exception);
}

}  // namespace
