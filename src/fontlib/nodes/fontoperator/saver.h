// The executor of "QSAV" work queues (see loader.h for what all executors share).
#pragma once

#include "fontlib/nodes/fontoperator/loader.h"

// fifSaveResource: writes fBlob1 to fPath1 and, when fPath2 is not empty,
// fBlob2 to fPath2. Each file is written beside its target and renamed into
// place, so a failed save leaves the old file whole (never truncated or
// half-written); the failure answers ifsDeleteAccessDenied. A save answers
// no flags either way.
class TFontLibFontSaver : public TObjectEx {
  ZVF_OBJECT("TFontLibFontSaver", EFontLibFontLoaderException)
  ZVF_LOG_TAG("FontLibFontLoader")
 public:
  explicit TFontLibFontSaver(TFontSystem& aSystem = PlatformFontSystem()) : fSystem(aSystem) {}
  void Process(TRemoteFontOpList& aQueue);

 private:
  TFontSystem& fSystem;
};
