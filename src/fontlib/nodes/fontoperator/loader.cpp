/*
 * Runs load and unload work queues item by item. Each item's flags are cleared first. Unloading
 * removes the font resource repeatedly and may delete the file; loading adds the new path. Only
 * the steps that took effect set their flags again.
 */
#include "fontlib/nodes/fontoperator/loader.h"

#include "platform/platform.h"

void TFontLibFontLoader::Process(TRemoteFontOpList& aQueue) {
  for (TRemoteFontOpItem& item : aQueue.fItems) {
    const TFontOperationFlags requested = item.fOpFlags;
    item.fOpFlags = 0;
    if (HasFlag(requested, fifUnload)) {
      LogInfo("UNLOADING font at \"%s\" with FontId \"%d\"", item.fOldPath, item.fFontOpId);
      // Every add counts; take them all back, within reason.
      int unloaded = 0;
      // The loop allows kMaxUnloads + 1 = 11 calls and stops at the first failed removal.
      for (int call = 0; call <= kMaxUnloads; ++call) {
        if (!fSystem.RemoveFontResource(item.fOldPath)) break;
        ++unloaded;
      }
      // If all 11 calls succeed, unloaded reaches 11 and is capped to 10; this value is only
      // logged.
      if (unloaded > kMaxUnloads) unloaded = kMaxUnloads;
      LogInfo("Font unloaded in %d attempts", unloaded);
      item.fOpFlags |= FlagBit(fifUnload);
      // The delete runs after the removals, and its result is not used.
      if (HasFlag(requested, fifDeleteFromDiskUser)) DeleteFileTryAgain(item.fOldPath);
    }
    if (HasFlag(requested, fifLoad)) {
      LogInfo("LOADING font at \"%s\" with FontId \"%d\"", item.fNewPath, item.fFontOpId);
      const int added = fSystem.AddFontResource(item.fNewPath);
      // Zero or fewer fonts added means a failed load and sets ifsLoadFailed instead of the flag.
      if (added > 0) {
        item.fOpFlags |= FlagBit(fifLoad);
      } else {
        item.fStatus = ifsLoadFailed;
      }
      LogInfo("Font loaded, %d fonts added", added);
    }
  }
}

bool TFontLibFontLoader::DeleteFileTryAgain(const std::u16string& aFileName) {
  // A path that does not exist counts as deleted, and DeleteFile is never called.
  if (!fSystem.FileExists(aFileName)) return true;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const uint32_t error = fSystem.DeleteFile(aFileName);
    if (error == platform::kErrorSuccess) return true;
    if (attempt == 1) {
      LogWarning("Failed 1! to delete file! \"%s\" because: %s", aFileName, platform::ErrorText(error));
    } else {
      // The second and third failures both log under the "Failed 2!" text.
      LogWarning("Failed 2! to delete file! \"%s\" because: %s", aFileName, platform::ErrorText(error));
    }
  }
  return false;
}
