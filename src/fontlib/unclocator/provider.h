// TUNCLocatorProvider: the UNC locator's work behind its node, the indexer
// thread and the grabber pool. Any thread may call it; releasing it stops the
// indexer (between folder entries) and the pool (between read chunks).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fontlib/unclocator/pool.h"
#include "fontlib/unclocator/worker.h"
#include "utils/exceptions.h"

class TUNCLocatorProvider : public TObjectEx {
  ZVF_OBJECT("TUNCLocatorProvider", Exception)
 public:
  explicit TUNCLocatorProvider(uint64_t aReadBudget = TUNCLocatorGrabberPool::kReadBudget);
  ~TUNCLocatorProvider() override;

  bool IndexDirectory(const std::u16string& aPath, bool aRecursive, bool aAllFiles, uint32_t aLibId);
  bool IndexFile(const std::u16string& aPath, uint32_t aRequestId);
  void AbortDirectory(uint32_t aLibId);
  void GetResources(TUNCLocatorGrabberRequest* aRequest, const std::u16string& aFile1, const std::u16string& aFile2);
  void SetOnIndexDataReady(TUNCLocatorDataReady aHandler);

  TUNCLocatorWorker& Worker() noexcept { return *fWorker; }
  TUNCLocatorGrabberPool& Pool() noexcept { return *fPool; }

 private:
  std::unique_ptr<TUNCLocatorGrabberPool> fPool;
  std::unique_ptr<TUNCLocatorWorker> fWorker;
};
