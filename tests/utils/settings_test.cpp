/*
 * Exercises TCustomSettings, a store of named sections that hold text values. Typed writes are
 * kept as text, and reads parse that text, falling back to a default on failure. Real changes mark
 * values dirty so that SerializeDirty emits only what changed since its previous call.
 * DeserializeDirty merges such a delta, while Deserialize replaces all content from a full stream.
 * TCountingSettings counts the ValueChanged and FlushChanges hooks so tests can check when the
 * store fires them.
 */
#include "utils/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raised.h"
#include "utils/serialization.h"

namespace {

using testsupport::MessageOf;

// Counts the hooks; keeps the store's own behaviour.
class TCountingSettings : public TCustomSettings {
 public:
  void ValueChanged() override { ++fChanged; }
  void FlushChanges() override { ++fFlushed; }
  int fChanged = 0;
  int fFlushed = 0;
};

// Each integer is cast to char, so the expected streams can be spelled out byte by byte.
RawByteString Bytes(std::initializer_list<int> aBytes) {
  RawByteString out;
  for (int b : aBytes) out += static_cast<char>(b);
  return out;
}

// The worked delta: section "UI", value "w" = "5".
const RawByteString kUiDelta = Bytes({0x62, 0x01, 0x7C, 0x55, 0x04, 0, 0, 0, 0x55, 0, 0x49, 0, 0x7C, 0x69, 0x01, 0,
                                      0, 0, 0x7C, 0x55, 0x02, 0, 0, 0, 0x77, 0, 0x7C, 0x55, 0x02, 0, 0, 0, 0x35,
                                      0, 0x7C, 0x62, 0x00, 0x7C});
const RawByteString kUiDeleted =
    Bytes({0x62, 0x01, 0x7C, 0x55, 0x04, 0, 0, 0, 0x55, 0, 0x49, 0, 0x7C, 0x53, 0xFF, 0x7C, 0x62, 0x00, 0x7C});

TEST(Settings, TypedWritesStoreTheirTextAndReadBack) {
  TCountingSettings s;
  s.WriteBool(u"S", u"b", true);
  s.WriteInteger(u"S", u"i", -12);
  s.WriteInt64(u"S", u"l", 5000000000LL);
  s.WriteFloat(u"S", u"f", 0.5);
  // A true bool is stored as "-1" and 0.5 as "0.5", the same text the settingstext helpers
  // produce.
  EXPECT_EQ(s.ReadString(u"S", u"b", u"?"), u"-1");
  EXPECT_EQ(s.ReadString(u"S", u"i", u"?"), u"-12");
  EXPECT_EQ(s.ReadString(u"S", u"f", u"?"), u"0.5");
  EXPECT_TRUE(s.ReadBool(u"S", u"b", false));
  EXPECT_EQ(s.ReadInteger(u"S", u"i", 0), -12);
  EXPECT_EQ(s.ReadInt64(u"S", u"l", 0), 5000000000LL);
  EXPECT_EQ(s.ReadFloat(u"S", u"f", 0), 0.5);
}

TEST(Settings, FailedReadsGiveDefaultAndLeaveOutputUntouched) {
  TCountingSettings s;
  s.WriteString(u"S", u"abc", u"abc");
  // "2147483648" is one past the 32-bit maximum. ReadInteger rejects it just as it rejects
  // non-numeric text, a missing name or a missing section, and returns the default 7 each time.
  s.WriteString(u"S", u"big", u"2147483648");
  s.WriteString(u"S", u"yes", u"yes");
  EXPECT_EQ(s.ReadInteger(u"S", u"abc", 7), 7);
  EXPECT_EQ(s.ReadInteger(u"S", u"big", 7), 7);
  EXPECT_EQ(s.ReadInteger(u"S", u"missing", 7), 7);
  EXPECT_EQ(s.ReadInteger(u"Nope", u"abc", 7), 7);
  bool flag = true;
  // The Ex readers return false and leave their output unchanged rather than writing a default.
  EXPECT_FALSE(s.ReadBoolEx(u"S", u"yes", flag));
  EXPECT_TRUE(flag);
  std::u16string text = u"keep";
  EXPECT_FALSE(s.ReadStringEx(u"S", u"missing", text));
  EXPECT_EQ(text, u"keep");
}

TEST(Settings, NamesAreExactAndCaseSensitive) {
  TCountingSettings s;
  s.WriteString(u"UI", u"w", u"1");
  s.WriteString(u"ui", u"w", u"2");
  s.WriteString(u"UI", u"w ", u"3");
  // Names match exactly: "UI" and "ui" are separate sections, and "w " with a trailing space is a
  // separate value.
  EXPECT_EQ(s.Sections().size(), 2u);
  EXPECT_EQ(s.ReadString(u"UI", u"w", u""), u"1");
  EXPECT_EQ(s.ReadString(u"ui", u"w", u""), u"2");
  EXPECT_EQ(s.ReadString(u"UI", u"w ", u""), u"3");
  EXPECT_FALSE(s.SectionExists(u"Ui"));
}

TEST(Settings, SameTextTwiceMarksOnceAndCallsHookOnce) {
  TCountingSettings s;
  s.WriteString(u"UI", u"w", u"5");
  s.WriteString(u"UI", u"w", u"5");
  EXPECT_EQ(s.fChanged, 1);
  EXPECT_EQ(s.SerializeDirty(), kUiDelta);
  // SerializeDirty cleared the marks, and writing unchanged text does not set them again, so the
  // next delta is empty.
  s.WriteString(u"UI", u"w", u"5");
  EXPECT_EQ(s.fChanged, 1);
  EXPECT_EQ(s.SerializeDirty(), "");
  EXPECT_EQ(s.fFlushed, 0);  // a single write flushes nothing
}

TEST(Settings, DeltaCarriesOnlyChangedValuesInListOrder) {
  TCountingSettings s;
  s.Deserialize([] {
    TCountingSettings seed;
    seed.WriteString(u"A", u"x", u"1");
    seed.WriteString(u"A", u"y", u"2");
    seed.WriteString(u"B", u"z", u"3");
    return seed.Serialize();
  }());
  EXPECT_EQ(s.SerializeDirty(), "");  // a load is not a change
  s.WriteString(u"A", u"y", u"20");
  s.WriteString(u"C", u"n", u"new");

  // The delta lists each dirty section in list order as a true flag, the name, a 32-bit count and
  // that many name/value pairs, then ends with a false flag. A carries only y, and B is absent
  // because nothing in it changed.
  TBinarySerializer expected;
  expected.Write(true);
  expected.Write(std::u16string(u"A"));
  expected.Write(int32_t{1});
  expected.Write(std::u16string(u"y"));
  expected.Write(std::u16string(u"20"));
  expected.Write(true);
  expected.Write(std::u16string(u"C"));
  expected.Write(int32_t{1});
  expected.Write(std::u16string(u"n"));
  expected.Write(std::u16string(u"new"));
  expected.Write(false);
  EXPECT_EQ(s.SerializeDirty(), expected.AsRawByteString());
  EXPECT_EQ(s.SerializeDirty(), "");
}

TEST(Settings, DeletedSectionIsInvisibleAndSerializedOnce) {
  TCountingSettings s;
  s.WriteString(u"UI", u"w", u"5");
  (void)s.SerializeDirty();
  // Deleting an unknown section fires no hook: one write plus one real deletion give fChanged 2.
  s.DeleteSection(u"UI");
  s.DeleteSection(u"Unknown");
  EXPECT_EQ(s.fChanged, 2);
  EXPECT_FALSE(s.SectionExists(u"UI"));
  EXPECT_EQ(s.ReadInteger(u"UI", u"w", 9), 9);
  EXPECT_EQ(s.SerializeDirty(), kUiDeleted);
  EXPECT_EQ(s.SerializeDirty(), "");
  // A later write creates a new section of that name.
  s.WriteString(u"UI", u"v", u"1");
  EXPECT_TRUE(s.SectionExists(u"UI"));
  EXPECT_EQ(s.ReadString(u"UI", u"w", u"gone"), u"gone");
}

TEST(Settings, WriteAfterDeleteBeforeSerializeSendsBoth) {
  TCountingSettings s;
  s.WriteString(u"UI", u"old", u"1");
  (void)s.SerializeDirty();
  s.DeleteSection(u"UI");
  s.WriteString(u"UI", u"w", u"5");
  const RawByteString delta = s.SerializeDirty();
  // The deletion first, then the new section: a receiver applying it in order
  // ends with only "w".
  EXPECT_EQ(delta.substr(0, kUiDeleted.size() - 3), kUiDeleted.substr(0, kUiDeleted.size() - 3));
  TCountingSettings receiver;
  receiver.WriteString(u"UI", u"old", u"1");
  receiver.DeserializeDirty(delta);
  EXPECT_EQ(receiver.ReadString(u"UI", u"old", u"gone"), u"gone");
  EXPECT_EQ(receiver.ReadString(u"UI", u"w", u""), u"5");
}

TEST(Settings, NestedBatchesFlushOnceAtTheOutermostEnd) {
  TCountingSettings s;
  // The update count goes 1, 2, 1, 0, and FlushChanges fires only on reaching 0. The extra
  // EndUpdate takes it to -1 and raises.
  s.BeginUpdate();
  s.BeginUpdate();
  s.EndUpdate();
  EXPECT_EQ(s.fFlushed, 0);
  s.EndUpdate();
  EXPECT_EQ(s.fFlushed, 1);
  EXPECT_EQ(MessageOf([&] { s.EndUpdate(); }), "Invalid Begin/End update sequence");
  EXPECT_EQ(s.UpdateCount(), -1);  // not restored after the error
}

TEST(Settings, DeserializeReplacesContent) {
  TCountingSettings s;
  s.WriteString(u"Old", u"a", u"1");
  TCountingSettings seed;
  seed.WriteString(u"UI", u"w", u"5");
  // An empty value is still present, unlike a missing one, so ReadStringEx returns true and
  // overwrites the output.
  seed.WriteString(u"UI", u"h", u"");
  s.fChanged = 0;
  s.Deserialize(seed.Serialize());
  EXPECT_FALSE(s.SectionExists(u"Old"));
  EXPECT_EQ(s.ReadString(u"UI", u"w", u""), u"5");
  std::u16string empty = u"x";
  EXPECT_TRUE(s.ReadStringEx(u"UI", u"h", empty));
  EXPECT_EQ(empty, u"");
  EXPECT_EQ(s.fChanged, 0);
  EXPECT_EQ(s.fFlushed, 0);
  // A stream holding only the closing false flag loads as an empty store.
  s.Deserialize(Bytes({0x62, 0x00, 0x7C}));
  EXPECT_TRUE(s.Sections().empty());
}

TEST(Settings, DeserializeDirtyMergesMarksAndFlushes) {
  TCountingSettings s;
  s.WriteString(u"UI", u"w", u"1");
  s.WriteString(u"UI", u"keep", u"k");
  (void)s.SerializeDirty();
  // The merge overwrites w, keeps keep and flushes once. It also marks w dirty, so w is passed on
  // in the next delta.
  s.DeserializeDirty(kUiDelta);
  EXPECT_EQ(s.fFlushed, 1);
  EXPECT_EQ(s.ReadString(u"UI", u"w", u""), u"5");
  EXPECT_EQ(s.ReadString(u"UI", u"keep", u""), u"k");
  EXPECT_EQ(s.SerializeDirty(), kUiDelta);  // marked dirty: only "w"
  s.DeserializeDirty(kUiDeleted);
  EXPECT_FALSE(s.SectionExists(u"UI"));
}

TEST(Settings, SwapContentExchangesSections) {
  TCountingSettings a, b;
  a.WriteString(u"A", u"x", u"1");
  b.WriteString(u"B", u"y", u"2");
  a.SwapContent(b);
  EXPECT_TRUE(a.SectionExists(u"B"));
  EXPECT_TRUE(b.SectionExists(u"A"));
}

// Malformed full and delta forms raise the reader's exception and never read
// past the bytes or allocate on a stored count's word.
struct MalformedCase {
  const char* what;
  RawByteString bytes;
  const char* message;  // null: any EReadException
};

std::vector<MalformedCase> MalformedCases() {
  return {
      {"empty", "", "InternalRead: Insufficient data available"},
      {"no end marker", kUiDelta.substr(0, kUiDelta.size() - 3), "InternalRead: Insufficient data available"},
      {"truncated in a name", kUiDelta.substr(0, 10), nullptr},
      {"missing terminator", Bytes({0x62, 0x01, 0x7D}), "Expecting \"|\""},
      {"wrong tag for the flag", Bytes({0x69, 1, 0, 0, 0, 0x7C}), nullptr},
      {"string length past the end", Bytes({0x62, 0x01, 0x7C, 0x55, 0xFF, 0xFF, 0xFF, 0x7F, 0x41}), nullptr},
      {"huge count, no pairs",
       Bytes({0x62, 0x01, 0x7C, 0x55, 0x02, 0, 0, 0, 0x41, 0, 0x7C, 0x69, 0xFF, 0xFF, 0xFF, 0x7F, 0x7C}),
       "InternalRead: Insufficient data available"},
  };
}

TEST(Settings, MalformedStreamsAreRefused) {
  // Each case runs through both loaders on fresh stores. A null message accepts any EReadException
  // text, but the results "no exception" and "wrong exception class" still fail. A failed delta
  // never reaches FlushChanges.
  for (const auto& c : MalformedCases()) {
    TCountingSettings full, delta;
    const std::string fullMessage = MessageOf<EReadException>([&] { full.Deserialize(c.bytes); });
    const std::string deltaMessage = MessageOf<EReadException>([&] { delta.DeserializeDirty(c.bytes); });
    if (c.message) {
      EXPECT_EQ(fullMessage, c.message) << c.what;
      EXPECT_EQ(deltaMessage, c.message) << c.what;
    } else {
      EXPECT_NE(fullMessage, "no exception") << c.what;
      EXPECT_EQ(fullMessage.find("wrong exception class"), std::string::npos) << c.what << ": " << fullMessage;
      EXPECT_NE(deltaMessage, "no exception") << c.what;
      EXPECT_EQ(deltaMessage.find("wrong exception class"), std::string::npos) << c.what << ": " << deltaMessage;
    }
    EXPECT_EQ(delta.fFlushed, 0) << c.what;
  }
}

TEST(Settings, DeserializeOfEmptyClearsBeforeRaising) {
  TCountingSettings s;
  s.WriteString(u"UI", u"w", u"5");
  // Deserialize clears the store before reading, so a failed load leaves it empty rather than
  // keeping its old content.
  EXPECT_EQ(MessageOf<EReadException>([&] { s.Deserialize(""); }), "InternalRead: Insufficient data available");
  EXPECT_TRUE(s.Sections().empty());
}

}  // namespace
