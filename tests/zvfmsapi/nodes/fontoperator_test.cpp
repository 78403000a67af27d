/*
 * Tests the font operation list's serialization with and without blobs, its refusal of malformed
 * bytes while keeping the whole items read before the fault, and the bounds checks that
 * ParseWorkQueue applies to a work queue's fixed part and list length. Helpers build items and
 * hand-written byte streams, and each case deserializes into a fresh list.
 */
#include "zvfmsapi/nodes/fontoperator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "utils/endian.h"
#include "utils/serialization.h"

namespace {

// Builds a plain item with status ifsProcessing, the given flags and paths, and no blobs.
TRemoteFontOpItem Item(int32_t aId, TFontOperationFlags aFlags, std::u16string aOld, std::u16string aNew) {
  TRemoteFontOpItem item;
  item.fFontOpId = aId;
  item.fStatus = ifsProcessing;
  item.fOpFlags = aFlags;
  item.fOldPath = std::move(aOld);
  item.fNewPath = std::move(aNew);
  return item;
}

// Builds an item with the save flag, old path "old" and an empty new path. With aPath2 and aData2
// left at their defaults it carries one blob; with them set it carries two.
TRemoteFontOpItem SaveItem(int32_t aId, std::u16string aPath1, std::string aData1, std::u16string aPath2 = {},
                           std::string aData2 = {}) {
  TRemoteFontOpItem item = Item(aId, FlagBit(fifSaveResource), u"old", u"");
  item.fPath1 = std::move(aPath1);
  // Copying through string iterators keeps embedded NUL bytes, since the string holds its own
  // length.
  item.fBlob1.assign(aData1.begin(), aData1.end());
  item.fPath2 = std::move(aPath2);
  item.fBlob2.assign(aData2.begin(), aData2.end());
  return item;
}

TEST(TRemoteFontOpList, ItemsAndBlobsSurviveTheRoundTrip) {
  TRemoteFontOpList list;
  list.fItems.push_back(Item(7, FlagBit(fifUnload) | FlagBit(fifLoad), u"/a/old.ttf", u"/a/new.ttf"));
  list.fItems.push_back(SaveItem(8, u"/one.ttf", "abc"));
  list.fItems.push_back(SaveItem(9, u"/p1.ttf", std::string("\0\1\2", 3), u"/p2.afm", "metrics"));
  // A status outside the enum must come back unchanged, so the reader may not map or reject
  // unknown values.
  list.fItems[0].fStatus = static_cast<TWorkItemStatus>(77);  // the service's value, kept as it is

  TRemoteFontOpList back;
  // The round trip uses SerializeWithBlobs because items 8 and 9 carry the save flag and their
  // blob data.
  ASSERT_TRUE(back.DeSerialize(list.SerializeWithBlobs()));
  ASSERT_EQ(3u, back.fItems.size());
  EXPECT_EQ(7, back.fItems[0].fFontOpId);
  EXPECT_EQ(77, back.fItems[0].fStatus);
  EXPECT_EQ(FlagBit(fifUnload) | FlagBit(fifLoad), back.fItems[0].fOpFlags);
  EXPECT_EQ(u"/a/old.ttf", back.fItems[0].fOldPath);
  EXPECT_EQ(u"/a/new.ttf", back.fItems[0].fNewPath);
  // Blob count 1: one path, size and block; count 2: two.
  EXPECT_EQ(u"/one.ttf", back.fItems[1].fPath1);
  EXPECT_EQ(std::vector<uint8_t>({'a', 'b', 'c'}), back.fItems[1].fBlob1);
  EXPECT_TRUE(back.fItems[1].fPath2.empty());
  EXPECT_EQ(u"/p2.afm", back.fItems[2].fPath2);
  EXPECT_EQ(std::vector<uint8_t>({0, 1, 2}), back.fItems[2].fBlob1);
  // 7 is the length of "metrics", the second blob of item 9.
  EXPECT_EQ(7u, back.fItems[2].fBlob2.size());

  // An answer carries no blobs: the saver has cleared the save flag by then.
  back.fItems[1].fOpFlags = 0;
  // With the save flag cleared on both save items, Serialize writes no blob section for them.
  back.fItems[2].fOpFlags = 0;
  TRemoteFontOpList answer;
  ASSERT_TRUE(answer.DeSerialize(back.Serialize()));
  EXPECT_EQ(3u, answer.fItems.size());
  // Item 8's blob comes back empty although it held "abc" before this second round trip.
  EXPECT_TRUE(answer.fItems[1].fBlob1.empty());
}

// The bytes of a one-item save list whose blob announces aSize bytes but
// carries aActual.
RawByteString SaveListWithBlob(int32_t aCount, int32_t aBlobs, int32_t aSize, const std::string& aActual) {
  // Writes the fields in the order the list reads them: item count, id 1, status 0, the save flag,
  // old path, empty new path, blob count, blob path, announced size, then aActual's bytes. Only
  // the count, blob count, size and data vary, so each malformed case changes one field.
  TBinarySerializer writer;
  writer.Write(aCount);
  writer.Write(int32_t{1});
  writer.Write(int32_t{0});
  writer.Write(static_cast<int32_t>(FlagBit(fifSaveResource)));
  writer.Write(std::u16string(u"old"));
  writer.Write(std::u16string());
  writer.Write(aBlobs);
  writer.Write(std::u16string(u"/p.ttf"));
  writer.Write(aSize);
  writer.Write(aActual.data(), static_cast<int64_t>(aActual.size()));
  return writer.AsRawByteString();
}

TEST(TRemoteFontOpList, MalformedListsAreRefusedKeepingWholeItemsReadBefore) {
  TRemoteFontOpList two;
  two.fItems.push_back(Item(1, FlagBit(fifLoad), u"", u"/x.ttf"));
  two.fItems.push_back(Item(2, FlagBit(fifLoad), u"", u"/y.ttf"));
  // Both items have the same flags and paths of the same length, so they serialize to the same
  // size; the cases below rely on this.
  const RawByteString good = two.Serialize();

  TBinarySerializer hugeCount;
  // A count far larger than the bytes that follow, with no items at all.
  hugeCount.Write(int32_t{0x7FFFFFFF});
  // A count of 1000 before one whole item, before one cut item, before none.
  TBinarySerializer count1000Writer;
  count1000Writer.Write(int32_t{1000});
  const RawByteString count1000 = count1000Writer.AsRawByteString();
  // Removes the count prefix from good, which has the same size as count1000 because both are one
  // int32 write.
  const RawByteString items = good.substr(count1000.size());  // both items are the same size
  // Half of the item bytes is exactly the first item, because both items are the same size.
  const RawByteString firstItem = items.substr(0, items.size() / 2);
  TBinarySerializer negativeCount;
  negativeCount.Write(int32_t{-1});

  // itemsKept is how many whole items must remain after DeSerialize fails. A cut or malformed item
  // is never kept, and a count larger than the items present fails even when every item present is
  // whole.
  const struct {
    const char* what;
    RawByteString bytes;
    size_t itemsKept;
  } cases[] = {
      {"empty", "", 0},
      {"count beyond the bytes", hugeCount.AsRawByteString(), 0},
      {"count 1000, one whole item", count1000 + firstItem, 1},
      {"count 1000, one cut item", count1000 + firstItem.substr(0, firstItem.size() - 1), 0},
      {"count 1000, no item", count1000, 0},
      {"count 1000, two whole items", count1000 + items, 2},
      {"negative count", negativeCount.AsRawByteString(), 0},
      {"second item cut short", good.substr(0, good.size() - 3), 1},
      {"a string where an integer belongs", good.substr(0, 6) + good.substr(24), 0},
      {"blob size beyond the list", SaveListWithBlob(1, 1, 1 << 30, "abc"), 0},
      {"negative blob size", SaveListWithBlob(1, 1, -5, "abc"), 0},
      {"blob shorter than its size", SaveListWithBlob(1, 1, 4, "abc"), 0},
      {"blob longer than its size", SaveListWithBlob(1, 1, 2, "abc"), 0},
      {"blob count 3", SaveListWithBlob(1, 3, 3, "abc"), 0},
      {"blob count 0", SaveListWithBlob(1, 0, 3, "abc"), 0},
  };
  for (const auto& c : cases) {
    // A fresh list per case, so the kept count reflects only that input.
    TRemoteFontOpList list;
    EXPECT_FALSE(list.DeSerialize(c.bytes)) << c.what;
    EXPECT_EQ(c.itemsKept, list.fItems.size()) << c.what;
  }
  TRemoteFontOpList fine;
  // The one matching blob (count 1, size 3, "abc") is accepted, which shows that each blob case
  // above fails only on the field it changed.
  EXPECT_TRUE(fine.DeSerialize(SaveListWithBlob(1, 1, 3, "abc")));
}

TEST(WorkQueuePayload, FixedPartAndListLengthAreChecked) {
  // With a four-byte list the request is 12 bytes; the answer form adds one trailing NUL byte, as
  // the next checks show.
  const RawByteString request = BuildWorkQueue(0xA1B2C3D4, "list", false);
  ASSERT_EQ(12u, request.size());
  const RawByteString answer = BuildWorkQueue(0xA1B2C3D4, "list", true);
  ASSERT_EQ(13u, answer.size());
  EXPECT_EQ('\0', answer.back());

  TWorkQueue queue;
  const auto* bytes = reinterpret_cast<const uint8_t*>(request.data());
  // On success the queue id and a pointer and size for the list bytes are filled in; fList points
  // into bytes, so request must stay alive while it is read.
  ASSERT_EQ(TWorkQueueCheck::wqOk, ParseWorkQueue(bytes, request.size(), queue));
  EXPECT_EQ(0xA1B2C3D4u, queue.fQueueId);
  EXPECT_EQ("list", std::string(reinterpret_cast<const char*>(queue.fList), queue.fListSize));

  // Seven bytes cannot hold the fixed part, so the parse stops before looking at any length.
  EXPECT_EQ(TWorkQueueCheck::wqTooShort, ParseWorkQueue(bytes, 7, queue));
  // Eleven bytes hold the fixed part, but the announced four-byte list then runs one byte past the
  // end.
  EXPECT_EQ(TWorkQueueCheck::wqLengthBeyondPayload, ParseWorkQueue(bytes, 11, queue));
  RawByteString huge = request;
  // Writes the largest length into the field at offset 4; it too must be reported as reaching
  // beyond the payload.
  StoreLE32(reinterpret_cast<uint8_t*>(huge.data()) + 4, 0xFFFFFFFF);
  EXPECT_EQ(TWorkQueueCheck::wqLengthBeyondPayload,
            ParseWorkQueue(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), queue));
}

}  // namespace
