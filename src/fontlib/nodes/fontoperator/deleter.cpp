/*
 * Carries out a delete work queue item by item. Each item's flags are cleared, and only a
 * requested on-disk delete that ended with the file gone sets its flag again.
 */
#include "fontlib/nodes/fontoperator/deleter.h"

#include "platform/platform.h"

void TFontLibFontDeleter::Process(TRemoteFontOpList& aQueue) {
  for (TRemoteFontOpItem& item : aQueue.fItems) {
    const TFontOperationFlags requested = item.fOpFlags;
    item.fOpFlags = 0;
    if (!HasFlag(requested, fifDeleteFromDisk)) continue;
    LogInfo("DELETING font at \"%s\" with ResourceId \"%d\"", item.fOldPath, item.fFontOpId);
    const uint32_t error = fSystem.DeleteFile(item.fOldPath);
    // A file that is already missing counts as deleted, so a repeated queue still answers the
    // flag.
    if (error == platform::kErrorSuccess || error == platform::kErrorFileNotFound) {
      item.fOpFlags |= FlagBit(fifDeleteFromDisk);
    } else if (error == platform::kErrorAccessDenied) {
      item.fStatus = ifsDeleteAccessDenied;
    } else {
      item.fStatus = ifsDeleteUnknown;
    }
  }
}
