// Collects the found-files packets an indexer hands to its data-ready
// handler, decoded, and answers questions about a whole cycle.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dirtyaapie/unclocator.h"

namespace testsupport {

class PacketCollector {
 public:
  void operator()(const RawByteString& aData) {
    TUNCLocatorPacket packet = DecodeFoundFilesPacket(aData.data(), aData.size());
    std::lock_guard<std::mutex> guard(fLock);
    if (packet.fLast) ++fClosings;
    fPackets.push_back(std::move(packet));
    fChanged.notify_all();
  }
  // Every packet up to the aCount-th closing packet (all there are when it
  // does not come within the hang limit; the test then fails on content).
  std::vector<TUNCLocatorPacket> WaitForClosing(size_t aCount = 1) {
    std::unique_lock<std::mutex> lock(fLock);
    EXPECT_TRUE(fChanged.wait_for(lock, std::chrono::seconds(30), [&] { return fClosings >= aCount; }));
    return fPackets;
  }

  // Every packet once aCount records arrived and a closing packet followed
  // them (requests made one after another may fall into one cycle or two).
  std::vector<TUNCLocatorPacket> WaitForRecords(size_t aCount) {
    std::unique_lock<std::mutex> lock(fLock);
    EXPECT_TRUE(fChanged.wait_for(lock, std::chrono::seconds(30), [&] {
      size_t records = 0;
      for (const auto& packet : fPackets) records += packet.fRecords.size();
      return records >= aCount && !fPackets.empty() && fPackets.back().fLast;
    }));
    return fPackets;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(fLock);
    return fPackets.size();
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<TUNCLocatorPacket> fPackets;  // guarded by fLock
  size_t fClosings = 0;                     // guarded by fLock
};

using Font = std::vector<TUNCLocatorFileEntry>;

// Every font reported under each folder or single-file path, over all packets.
inline std::map<std::u16string, std::vector<Font>> FontsByPath(const std::vector<TUNCLocatorPacket>& aPackets) {
  std::map<std::u16string, std::vector<Font>> fonts;
  for (const auto& packet : aPackets) {
    for (const auto& record : packet.fRecords) {
      auto& list = fonts[record.fPath];
      list.insert(list.end(), record.fFiles.begin(), record.fFiles.end());
    }
  }
  return fonts;
}

// The folders in the order they were completely listed: a folder's first
// packet with ujfScanned set.
inline std::vector<std::u16string> ScanOrder(const std::vector<TUNCLocatorPacket>& aPackets) {
  std::vector<std::u16string> order;
  for (const auto& packet : aPackets) {
    for (const auto& record : packet.fRecords) {
      if (record.fSingleFile || (record.fFlags & ujfScanned) == 0) continue;
      bool seen = false;
      for (const auto& path : order) seen = seen || path == record.fPath;
      if (!seen) order.push_back(record.fPath);
    }
  }
  return order;
}

inline std::vector<std::u16string> Names(const std::vector<Font>& aFonts) {
  std::vector<std::u16string> names;
  for (const auto& font : aFonts) names.push_back(font.empty() ? u"" : font[0].FileName);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
