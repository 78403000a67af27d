/*
 * Forwards the node's calls: indexing and aborts go to the indexer thread, and grab requests go to
 * the grabber pool. Both are built through TThreadEx::Create when the provider is constructed.
 */
#include "fontlib/unclocator/provider.h"

TUNCLocatorProvider::TUNCLocatorProvider(uint64_t aReadBudget)
    : fPool(TThreadEx::Create<TUNCLocatorGrabberPool>(aReadBudget)), fWorker(TThreadEx::Create<TUNCLocatorWorker>()) {}

TUNCLocatorProvider::~TUNCLocatorProvider() {
  fWorker.reset();  // ends and waits for the indexer thread
  // The pool goes second. Its destructor signals its stop event, so reads in flight and budget
  // waits end early.
  fPool.reset();
}

bool TUNCLocatorProvider::IndexDirectory(const std::u16string& aPath, bool aRecursive, bool aAllFiles,
                                         uint32_t aLibId) {
  fWorker->IndexDirectory(aPath, aRecursive, aAllFiles, aLibId);
  // Always true: the directory is only queued for the indexer thread, so a failure to list it is
  // not reported here.
  return true;
}

bool TUNCLocatorProvider::IndexFile(const std::u16string& aPath, uint32_t aRequestId) {
  fWorker->IndexFile(aPath, aRequestId);
  return true;
}

void TUNCLocatorProvider::AbortDirectory(uint32_t aLibId) { fWorker->AbortDirectory(aLibId); }

void TUNCLocatorProvider::GetResources(TUNCLocatorGrabberRequest* aRequest, const std::u16string& aFile1,
                                       const std::u16string& aFile2) {
  fPool->Grab(aRequest, aFile1, aFile2);
}

void TUNCLocatorProvider::SetOnIndexDataReady(TUNCLocatorDataReady aHandler) {
  fWorker->SetOnDataReady(std::move(aHandler));
}
