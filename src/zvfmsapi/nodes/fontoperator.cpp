#include "zvfmsapi/nodes/fontoperator.h"

#include <algorithm>

#include "utils/endian.h"
#include "utils/serialization.h"

namespace {

// The least an item takes in the stream: three Integer tokens (6 bytes each)
// and two string tokens (6 bytes each with no text).
constexpr int64_t kMinItemBytes = 30;
// Whatever a blob count says, an item carries at most two files.
constexpr int32_t kMaxBlobs = 2;

void WriteItem(TBinarySerializer& aWriter, const TRemoteFontOpItem& aItem, bool aBlobs) {
  aWriter.Write(aItem.fFontOpId);
  aWriter.Write(static_cast<int32_t>(aItem.fStatus));
  aWriter.Write(static_cast<int32_t>(aItem.fOpFlags));
  aWriter.Write(aItem.fOldPath);
  aWriter.Write(aItem.fNewPath);
  if (!aBlobs || !HasFlag(aItem.fOpFlags, fifSaveResource)) return;
  const bool two = !aItem.fPath2.empty();
  aWriter.Write(static_cast<int32_t>(two ? 2 : 1));
  aWriter.Write(aItem.fPath1);
  aWriter.Write(static_cast<int32_t>(aItem.fBlob1.size()));
  aWriter.Write(aItem.fBlob1.data(), static_cast<int64_t>(aItem.fBlob1.size()));
  if (two) {
    aWriter.Write(aItem.fPath2);
    aWriter.Write(static_cast<int32_t>(aItem.fBlob2.size()));
    aWriter.Write(aItem.fBlob2.data(), static_cast<int64_t>(aItem.fBlob2.size()));
  }
}

// A path, a size and a data block of exactly that size.
void ReadBlob(TBinaryDeSerializer& aReader, std::u16string& aPath, std::vector<uint8_t>& aBlob) {
  aPath = aReader.ReadString();
  const int32_t size = aReader.ReadInteger();
  // The block's own framing (tag, length, terminator) follows the bytes.
  if (size < 0 || static_cast<int64_t>(size) + 6 > aReader.Remaining()) {
    throw EReadException("Blob size beyond the work list");
  }
  aBlob.assign(static_cast<size_t>(size), 0);
  const int64_t before = aReader.Position();
  aReader.Read(aBlob.data(), size);
  if (aReader.Position() - before != static_cast<int64_t>(size) + 6) {
    throw EReadException("Blob shorter than its size");
  }
}

}  // namespace

const char* FontOperationName(uint32_t aOperation) noexcept {
  static constexpr const char* kNames[] = {"Install", "InstallSmart", "Load", "LoadTemp", "Uninstall", "Unknown",
                                           "DeleteFS", "DeleteKM", "DeletAll", "DeleteSelRes", "DeleteSelResRec",
                                           "RegistryFix", "RemoveErrRes"};
  return aOperation < sizeof kNames / sizeof kNames[0] ? kNames[aOperation] : "Unknown";
}

RawByteString TRemoteFontOpList::Serialize() const {
  TBinarySerializer writer;
  writer.Write(static_cast<int32_t>(fItems.size()));
  for (const TRemoteFontOpItem& item : fItems) WriteItem(writer, item, false);
  return writer.AsRawByteString();
}

RawByteString TRemoteFontOpList::SerializeWithBlobs() const {
  TBinarySerializer writer;
  writer.Write(static_cast<int32_t>(fItems.size()));
  for (const TRemoteFontOpItem& item : fItems) WriteItem(writer, item, true);
  return writer.AsRawByteString();
}

bool TRemoteFontOpList::DeSerialize(const void* aBuffer, size_t aSize) {
  try {
    TBinaryDeSerializer reader(aBuffer, static_cast<int64_t>(aSize), false);
    const int32_t count = reader.ReadInteger();
    if (count < 0) return false;
    // A count the remaining bytes cannot hold is not refused up front: the
    // whole items that are there are read (and answered), and the read error
    // at the end of the input stops the loop. The reservation is bounded by
    // the bytes received, never by the count.
    const int64_t fits = reader.Remaining() / kMinItemBytes;
    fItems.reserve(fItems.size() + static_cast<size_t>(std::min<int64_t>(count, fits)));
    for (int32_t i = 0; i < count; ++i) {
      TRemoteFontOpItem item;
      item.fFontOpId = reader.ReadInteger();
      item.fStatus = static_cast<TWorkItemStatus>(reader.ReadInteger());
      item.fOpFlags = static_cast<TFontOperationFlags>(reader.ReadInteger() & 0xFFFF);
      item.fOldPath = reader.ReadString();
      item.fNewPath = reader.ReadString();
      if (HasFlag(item.fOpFlags, fifSaveResource)) {
        const int32_t blobs = reader.ReadInteger();
        if (blobs < 1 || blobs > kMaxBlobs) return false;
        ReadBlob(reader, item.fPath1, item.fBlob1);
        if (blobs == 2) ReadBlob(reader, item.fPath2, item.fBlob2);
      }
      fItems.push_back(std::move(item));
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

const char* WorkQueueCheckText(TWorkQueueCheck aCheck) noexcept {
  switch (aCheck) {
    case TWorkQueueCheck::wqOk: return "ok";
    case TWorkQueueCheck::wqTooShort: return "shorter than its queue id and list length";
    case TWorkQueueCheck::wqLengthBeyondPayload: return "list length beyond the payload";
  }
  return "?";
}

TWorkQueueCheck ParseWorkQueue(const uint8_t* aPayload, size_t aSize, TWorkQueue& aQueue) {
  if (aPayload == nullptr || aSize < 8) return TWorkQueueCheck::wqTooShort;
  const uint32_t length = LoadLE32(aPayload + 4);
  if (length > aSize - 8) return TWorkQueueCheck::wqLengthBeyondPayload;
  aQueue.fQueueId = LoadLE32(aPayload);
  aQueue.fList = aPayload + 8;
  aQueue.fListSize = length;
  return TWorkQueueCheck::wqOk;
}

RawByteString BuildWorkQueue(uint32_t aQueueId, const RawByteString& aList, bool aAnswer) {
  RawByteString payload(8 + aList.size() + (aAnswer ? 1 : 0), '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(payload.data());
  StoreLE32(bytes, aQueueId);
  StoreLE32(bytes + 4, static_cast<uint32_t>(aList.size()));
  if (!aList.empty()) payload.replace(8, aList.size(), aList);
  return payload;
}
