/*
 * Runs save work queues item by item. Each item's flags are cleared. A requested save writes the
 * carried blobs to their paths, and any failure sets the item's status.
 */
#include "fontlib/nodes/fontoperator/saver.h"

#include "platform/platform.h"

void TFontLibFontSaver::Process(TRemoteFontOpList& aQueue) {
  for (TRemoteFontOpItem& item : aQueue.fItems) {
    const TFontOperationFlags requested = item.fOpFlags;
    item.fOpFlags = 0;
    if (!HasFlag(requested, fifSaveResource)) continue;
    LogInfo("SAVING font at \"%s\" with ResourceId \"%d\"", item.fOldPath, item.fFontOpId);
    uint32_t error = fSystem.ReplaceFile(item.fPath1, item.fBlob1.data(), item.fBlob1.size());
    // fPath2 is written only when fPath1 succeeded, so a first failure leaves the second file
    // untouched.
    if (error == platform::kErrorSuccess && !item.fPath2.empty()) {
      error = fSystem.ReplaceFile(item.fPath2, item.fBlob2.data(), item.fBlob2.size());
    }
    if (error != platform::kErrorSuccess) {
      LogError("Saving \"%s\" failed: %s", item.fPath1, platform::ErrorText(error));
      // Save failures use the status ifsDeleteAccessDenied.
      item.fStatus = ifsDeleteAccessDenied;
    }
  }
}
