// What feature callbacks received, for the node tests: each callback records
// its user data, request id and blocks; a recorder can be told to raise.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

#include "fontlib/nodes/base/answers.h"
#include "fontlibapi/fontlibapi.h"
#include "utils/endian.h"
#include "utils/exceptions.h"
#include "utils/readerwriter.h"

namespace nodetests {

struct Call {
  void* userData = nullptr;
  uint32_t id = 0;
  std::vector<std::string> blocks;
};

class Recorder {
 public:
  static void ZVF_STDCALL ViewReady(void* aUserData, uint32_t aId, const uint8_t* aSet1, const uint8_t* aSet2,
                                    const uint8_t* aSet3, uint32_t aSize1, uint32_t aSize2, uint32_t aSize3) {
    static_cast<Recorder*>(aUserData)->Note(aUserData, aId, {Text(aSet1, aSize1), Text(aSet2, aSize2), Text(aSet3, aSize3)});
  }
  static void ZVF_STDCALL BlockReady(void* aUserData, uint32_t aId, const uint8_t* aData, uint32_t aSize) {
    static_cast<Recorder*>(aUserData)->Note(aUserData, aId, {Text(aData, aSize)});
  }

  // Runs aDuring inside the next callback (no recorder lock held).
  void DuringNext(std::function<void()> aDuring) {
    std::lock_guard<std::mutex> guard(fLock);
    fDuring = std::move(aDuring);
  }
  void RaiseNext() {
    std::lock_guard<std::mutex> guard(fLock);
    fRaise = true;
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> guard(fLock);
    return fCalls;
  }
  // Waits (bounded) until aCount calls arrived.
  bool WaitFor(size_t aCount) {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, std::chrono::seconds(20), [&] { return fCalls.size() >= aCount; });
  }

 private:
  static std::string Text(const uint8_t* aData, uint32_t aSize) {
    return aSize == 0 ? std::string() : std::string(reinterpret_cast<const char*>(aData), aSize);
  }
  void Note(void* aUserData, uint32_t aId, std::vector<std::string> aBlocks) {
    bool raise = false;
    std::function<void()> during;
    {
      std::lock_guard<std::mutex> guard(fLock);
      fCalls.push_back({aUserData, aId, std::move(aBlocks)});
      raise = std::exchange(fRaise, false);
      during = std::exchange(fDuring, nullptr);
      fChanged.notify_all();
    }
    if (during) during();
    if (raise) throw Exception("raised by the host's callback");
  }

  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<Call> fCalls;  // guarded by fLock
  bool fRaise = false;       // guarded by fLock
  std::function<void()> fDuring;  // guarded by fLock
};

// An answer payload of aLayout: the id, the blocks' sizes at their offsets,
// the blocks back to back.
inline RawByteString BuildAnswer(const TAnswerLayout& aLayout, uint32_t aId, const std::vector<std::string>& aBlocks) {
  RawByteString payload(aLayout.fFixedSize, '\0');
  auto* head = reinterpret_cast<uint8_t*>(payload.data());
  StoreLE32(head, aId);
  for (uint32_t i = 0; i < aLayout.fBlockCount; ++i) {
    StoreLE32(head + aLayout.fSizeOffset[i], static_cast<uint32_t>(aBlocks[i].size()));
  }
  for (uint32_t i = 0; i < aLayout.fBlockCount; ++i) payload += aBlocks[i];
  return payload;
}

}  // namespace nodetests
