// TZVFMSCommandList: a thread-safe list of commands that holds one reference
// on every command it contains, so a queued command stays alive until it
// leaves the list.
#pragma once

#include "lists/threadlist.h"
#include "zvfmsapi/commands.h"

class TZVFMSCommandList : public TThreadList<TZVFMSCommand*> {
 public:
  TZVFMSCommandList() : TThreadList<TZVFMSCommand*>("TZVFMSCommandList") {}
  // The override is gone once the base destructor runs: release here.
  ~TZVFMSCommandList() override { Clear(); }

 protected:
  void Notify(TZVFMSCommand* const& aItem, TCollectionNotification aAction) override {
    if (aItem == nullptr) return;
    if (aAction == cnAdded) {
      aItem->_AddRef();
    } else if (aAction == cnExtracted || aAction == cnRemoved) {
      aItem->_Release();
    }
  }
};
