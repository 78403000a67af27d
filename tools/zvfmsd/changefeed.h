// The changes the stand-in service's model makes, as the change notifier
// ("CNOT") pushes them to its subscribers: one code of the notifier's eight,
// and its payload (two 32-bit values for "GCHG" and "FCHG", the changed fonts'
// ids for "UCHG", nothing for the others). docs/blocks.md says what each
// change carries.
//
// A model operation collects its changes in a TChangeBatch declared before its
// lock guard, so they are published after the model's lock is released: the
// listener sends commands, and no model lock is held while it does.
//
// Threads: Publish on pool workers of the service's router, several at once;
// SetListener on the thread that creates or destroys the notifier node. The
// listener is called under fLock, so SetListener(nullptr) returns only once no
// call to the old listener is running.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "threading/synchronisation.h"
#include "utils/readerwriter.h"

namespace zvfmsd {

struct TModelChange {
  uint32_t fCode = 0;
  RawByteString fPayload;
};

class IChangeListener {
 public:
  virtual void ChangeMade(const TModelChange& aChange) = 0;

 protected:
  ~IChangeListener() = default;
};

class TChangeFeed {
 public:
  void SetListener(IChangeListener* aListener) {
    std::lock_guard<TCriticalSection> guard(fLock);
    fListener = aListener;
  }
  void Publish(const TModelChange& aChange) {
    std::lock_guard<TCriticalSection> guard(fLock);
    if (fListener != nullptr) fListener->ChangeMade(aChange);
  }

 private:
  TCriticalSection fLock{"TChangeFeed.fLock"};
  IChangeListener* fListener = nullptr;  // guarded by fLock
};

// The changes of one model operation, published when the batch goes.
class TChangeBatch {
 public:
  explicit TChangeBatch(TChangeFeed& aFeed) : fFeed(aFeed) {}
  TChangeBatch(const TChangeBatch&) = delete;
  TChangeBatch& operator=(const TChangeBatch&) = delete;
  ~TChangeBatch() {
    for (const TModelChange& change : fChanges) {
      try {
        fFeed.Publish(change);
      } catch (...) {
        // A change that cannot be pushed is lost to the subscribers; the model
        // holds it all the same.
      }
    }
  }

  void Add(uint32_t aCode, RawByteString aPayload = {}) { fChanges.push_back({aCode, std::move(aPayload)}); }
  // A change with two 32-bit values.
  void Add(uint32_t aCode, uint32_t aValue1, uint32_t aValue2) {
    RawByteString payload(8, '\0');
    for (int i = 0; i < 4; ++i) {
      payload[static_cast<size_t>(i)] = static_cast<char>((aValue1 >> (8 * i)) & 0xFF);
      payload[static_cast<size_t>(i) + 4] = static_cast<char>((aValue2 >> (8 * i)) & 0xFF);
    }
    Add(aCode, std::move(payload));
  }

 private:
  TChangeFeed& fFeed;
  std::vector<TModelChange> fChanges;
};

}  // namespace zvfmsd
