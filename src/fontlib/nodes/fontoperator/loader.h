// The executors of the service's work queues: the loader ("QLOD", "QUNL")
// removes and adds font resources and deletes unloaded files on request, the
// deleter ("QDEL") deletes font files, the saver ("QSAV") writes font files
// from the data the queue carries. Each is used once per queue on the router
// worker that delivered it; they hold no state and take no locks, so two
// queues may be processed at once.
//
// Per item each executor clears fOpFlags and adds back only the requested
// steps that took effect; fStatus changes only on the failures named below.
// No failure stops the queue.
#pragma once

#include <string>

#include "fontlib/nodes/fontoperator/fontsystem.h"
#include "utils/exceptions.h"
#include "zvfmsapi/nodes/fontoperator.h"

ZVF_DECLARE_EXCEPTION(EFontLibFontLoaderException, Exception);

// fifUnload: RemoveFontResource until it fails (at most 11 calls; fifUnload
// is answered in any case), then with fifDeleteFromDiskUser the file is
// deleted (DeleteFileTryAgain; its result is only logged). fifLoad:
// AddFontResource; 0 fonts added answers ifsLoadFailed.
class TFontLibFontLoader : public TObjectEx {
  ZVF_OBJECT("TFontLibFontLoader", EFontLibFontLoaderException)
  ZVF_LOG_TAG("FontLibFontLoader")
 public:
  explicit TFontLibFontLoader(TFontSystem& aSystem = PlatformFontSystem()) : fSystem(aSystem) {}
  void Process(TRemoteFontOpList& aQueue);
  // True when the file is gone (also when it never existed); three attempts
  // in a row, without waiting.
  bool DeleteFileTryAgain(const std::u16string& aFileName);

  // Most successful removes counted per item.
  static constexpr int kMaxUnloads = 10;

 private:
  TFontSystem& fSystem;
};
