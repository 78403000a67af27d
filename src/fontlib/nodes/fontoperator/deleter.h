// The executor of "QDEL" work queues (see loader.h for what all executors share).
#pragma once

#include "fontlib/nodes/fontoperator/loader.h"

// fifDeleteFromDisk: one delete; done or already gone answers the flag,
// access denied ifsDeleteAccessDenied, anything else ifsDeleteUnknown.
class TFontLibFontDeleter : public TObjectEx {
  ZVF_OBJECT("TFontLibFontDeleter", EFontLibFontLoaderException)
  ZVF_LOG_TAG("FontLibFontLoader")
 public:
  explicit TFontLibFontDeleter(TFontSystem& aSystem = PlatformFontSystem()) : fSystem(aSystem) {}
  void Process(TRemoteFontOpList& aQueue);

 private:
  TFontSystem& fSystem;
};
