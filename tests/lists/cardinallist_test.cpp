/*
 * Tests TCardinalList, a list of 32-bit unsigned values that serializes as a one-column table
 * through TBinarySerializer and also converts to and from comma-separated text. Hand-built streams
 * from the Stream helper feed DeSerialize compatible, malformed and truncated tables, and each
 * refusal must return false. The last tests cover AddUnique, Assign and the free function
 * SerializeStrings.
 */
#include "lists/cardinallist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "utils/serialization.h"

namespace {

// Runs aWrite against a fresh serializer and returns the bytes it wrote, so a case can build a
// table token by token with the token types it chooses.
RawByteString Stream(const std::function<void(TBinarySerializer&)>& aWrite) {
  TBinarySerializer writer;
  aWrite(writer);
  return writer.AsRawByteString();
}

TEST(TCardinalList, EmptyListIsTheBareTableHead) {
  const TCardinalList empty;
  // ShortInt 1, Integer 0, empty string.
  EXPECT_EQ(RawByteString("S\x01|i\x00\x00\x00\x00|U\x00\x00\x00\x00|", 15), empty.Serialize());
  // Starts non-empty so the test shows that DeSerialize replaces the content rather than appending
  // to it.
  TCardinalList read{5, 6};
  EXPECT_TRUE(read.DeSerialize(empty.Serialize()));
  EXPECT_TRUE(read.empty());
}

TEST(TCardinalList, RoundTripsAndTextForm) {
  // 0xFFFFFFFF checks that the top of the range survives the round trip and prints unsigned, as
  // 4294967295.
  const TCardinalList list{1, 2, 300, 0xFFFFFFFF};
  const RawByteString data = list.Serialize();
  TCardinalList read;
  // Uses the pointer-and-length overload; the other tests pass the RawByteString itself.
  ASSERT_TRUE(read.DeSerialize(data.data(), static_cast<uint32_t>(data.size())));
  EXPECT_EQ(list, read);
  EXPECT_EQ(u"1,2,300,4294967295", list.ToCommaSeparated());
  EXPECT_EQ(u"", TCardinalList().ToCommaSeparated());
}

// The reader takes a Cardinal row count and narrower value tokens too.
TEST(TCardinalList, AcceptsCompatibleTokenTypes) {
  const RawByteString data = Stream([](TBinarySerializer& w) {
    w.Write(1);  // column count as Integer
    w.Write(3u);  // row count as Cardinal
    w.Write(std::u16string(u"ids"));
    w.Write(static_cast<uint8_t>(9));
    // The uint8 9 is kept as is, while the int16 -1 and the Integer -2 come back as their 32-bit
    // bit patterns, 0xFFFFFFFF and 0xFFFFFFFE, as the expected list shows.
    w.Write(static_cast<int16_t>(-1));
    w.Write(-2);
  });
  TCardinalList read;
  ASSERT_TRUE(read.DeSerialize(data));
  EXPECT_EQ((TCardinalList{9, 0xFFFFFFFF, 0xFFFFFFFE}), read);
}

TEST(TCardinalList, RefusesMalformedTables) {
  struct Case {
    const char* name;
    RawByteString data;
  };
  const Case cases[] = {
      {"two columns", Stream([](TBinarySerializer& w) {
         // Two columns are refused even with zero rows: only one-column tables are accepted.
         w.Write(static_cast<int8_t>(2));
         w.Write(0);
         w.Write(std::u16string());
         w.Write(std::u16string());
       })},
      {"negative row count", Stream([](TBinarySerializer& w) {
         w.Write(static_cast<int8_t>(1));
         // The row count is written as a signed Integer holding -1.
         w.Write(-1);
         w.Write(std::u16string());
       })},
      // 12 bytes claiming 2^31 rows, and 2^31 - 1 rows: more than the bytes can hold.
      {"2^31 rows in 12 bytes", RawByteString("S\x01|c\x00\x00\x00\x80|a\x00|", 12)},
      {"2^31-1 rows in 12 bytes", RawByteString("S\x01|c\xFF\xFF\xFF\x7F|a\x00|", 12)},
      {"fewer rows than counted", Stream([](TBinarySerializer& w) {
         w.Write(static_cast<int8_t>(1));
         // Three rows are counted but only two values follow, so the reader runs out of tokens.
         w.Write(3);
         w.Write(std::u16string());
         w.Write(1u);
         w.Write(2u);
       })},
      {"text value", Stream([](TBinarySerializer& w) {
         w.Write(static_cast<int8_t>(1));
         w.Write(1);
         w.Write(std::u16string());
         // A string token where a number is expected is refused, even though its text is a number.
         w.Write(std::u16string(u"7"));
       })},
      {"empty", RawByteString()},
  };
  for (const Case& c : cases) {
    TCardinalList list{42};
    EXPECT_FALSE(list.DeSerialize(c.data)) << c.name;
  }
  // A refused row count leaves the list as it was instead of sizing it.
  TCardinalList list{42};
  EXPECT_FALSE(list.DeSerialize(RawByteString("S\x01|c\xFF\xFF\xFF\x7F|a\x00|", 12)));
  EXPECT_EQ(TCardinalList{42}, list);
}

TEST(TCardinalList, EveryTruncationIsRefused) {
  const RawByteString data = TCardinalList{1, 2, 300}.Serialize();
  // Every prefix shorter than the whole stream must fail, including the empty one; keep reaches at
  // most data.size() - 1.
  for (size_t keep = 0; keep < data.size(); ++keep) {
    TCardinalList list;
    EXPECT_FALSE(list.DeSerialize(data.substr(0, keep))) << keep;
  }
}

TEST(TCardinalList, FromCommaSeparated) {
  struct Case {
    std::u16string text;
    TCardinalList expected;
  };
  // The cases pin the parsing rules: a field that is not a plain decimal number becomes 0, empty
  // fields give 0 but an all-blank text gives an empty list, spaces and tabs also separate, quotes
  // group a field and are trimmed inside, a leading sign is accepted with -1 wrapping to
  // 0xFFFFFFFF, and values above 2147483647 become 0.
  const Case cases[] = {
      {u"1, x,3", {1, 0, 3}},
      {u"", {}},
      {u"   ", {}},
      {u"1 2\t3", {1, 2, 3}},
      {u"\"4\",\" 5 \"", {4, 5}},
      {u"\"6,7\"", {0}},
      {u"1,,", {1, 0, 0}},
      {u"-1,+2", {0xFFFFFFFF, 2}},
      {u"2147483647,2147483648,4294967295", {2147483647, 0, 0}},
      {u"12a,0x10", {0, 0}},
  };
  for (const Case& c : cases) {
    // Starts from {99} to show FromCommaSeparated replaces the content, also for an empty text.
    TCardinalList list{99};
    list.FromCommaSeparated(c.text);
    EXPECT_EQ(c.expected, list) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(TCardinalList, AddUniqueAndAssign) {
  TCardinalList list{1, 2};
  // 2 is already present, so the list is unchanged.
  list.AddUnique(2);
  EXPECT_EQ((TCardinalList{1, 2}), list);
  list.AddUnique(3);
  EXPECT_EQ((TCardinalList{1, 2, 3}), list);
  TCardinalList copy{7};
  copy.Assign(list);
  EXPECT_EQ(list, copy);
  // Self-assignment must keep the content rather than clear it first.
  copy.Assign(copy);
  EXPECT_EQ(list, copy);
}

TEST(SerializeStrings, OneColumnTableOfStrings) {
  // SerializeStrings writes the same one-column table shape as TCardinalList, followed by one
  // string token per element, the empty string included.
  EXPECT_EQ(RawByteString("S\x01|i\x02\x00\x00\x00|U\x00\x00\x00\x00|U\x02\x00\x00\x00" "a\x00|U\x00\x00\x00\x00|", 29),
            SerializeStrings({u"a", u""}));
}

}  // namespace
