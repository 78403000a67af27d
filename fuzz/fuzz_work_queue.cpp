// Any bytes as a service work queue ("QLOD", "QUNL", "QDEL", "QSAV"), taken
// apart as the font operator node does: the fixed part, the work list (never
// more items than the bytes could hold, blobs exactly as long as they say),
// every executor over the items against a system that only records, and the
// answer, which must read back with the same items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fontlib/nodes/fontoperator/deleter.h"
#include "fontlib/nodes/fontoperator/loader.h"
#include "fontlib/nodes/fontoperator/saver.h"
#include "zvfmsapi/nodes/fontoperator.h"

namespace {

// Touches nothing: fonts are "added" once, files "exist" by their name's length.
class TRecordingSystem final : public TFontSystem {
 public:
  int AddFontResource(const std::u16string& aPath) override { return aPath.empty() ? 0 : 1; }
  bool RemoveFontResource(const std::u16string& aPath) override { return (fRemoves++ % 3) != 0 && !aPath.empty(); }
  bool FileExists(const std::u16string& aPath) override { return aPath.size() % 2 == 1; }
  uint32_t DeleteFile(const std::u16string& aPath) override { return static_cast<uint32_t>(aPath.size() % 7); }
  uint32_t ReplaceFile(const std::u16string& aPath, const void*, size_t aSize) override {
    return aPath.empty() || aSize % 5 == 4 ? 5u : 0u;
  }

 private:
  unsigned fRemoves = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  TWorkQueue queue;
  if (ParseWorkQueue(aData, aSize, queue) != TWorkQueueCheck::wqOk) return 0;
  if (queue.fListSize > aSize - 8) std::abort();
  TRemoteFontOpList list;
  list.DeSerialize(queue.fList, queue.fListSize);
  if (list.fItems.size() * 30 > queue.fListSize) std::abort();  // items the bytes cannot have held
  size_t blobs = 0;
  for (const TRemoteFontOpItem& item : list.fItems) blobs += item.fBlob1.size() + item.fBlob2.size();
  if (blobs > queue.fListSize) std::abort();

  TRecordingSystem system;
  TFontLibFontLoader(system).Process(list);
  TFontLibFontDeleter(system).Process(list);
  TFontLibFontSaver(system).Process(list);

  const RawByteString answer = BuildWorkQueue(queue.fQueueId, list.Serialize(), true);
  TWorkQueue back;
  if (ParseWorkQueue(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), back) != TWorkQueueCheck::wqOk ||
      back.fQueueId != queue.fQueueId) {
    std::abort();
  }
  TRemoteFontOpList again;
  if (!again.DeSerialize(back.fList, back.fListSize) || again.fItems.size() != list.fItems.size()) std::abort();
  return 0;
}
