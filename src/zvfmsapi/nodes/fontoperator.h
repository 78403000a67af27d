// Font operation work items, shared with the service: the enumerations of
// font operations, the work-item flags and statuses, and the work list that
// the service's work queues ("QLOD", "QUNL", "QDEL", "QSAV") carry.
//
// Work-queue payload (both directions): queue id (u32), n (u32), n bytes of
// the work list's token stream; answers add one reserved zero byte.
// Work list: Integer N, then per item Integer id, Integer status, Integer
// flags (16-bit set in the low bits), string old path, string new path, and
// when the flags hold fifSaveResource: Integer k (1 or 2), then k times string
// path, Integer size, data block of exactly that size.
//
// Everything here is read from the pipe: counts and sizes are checked against
// the bytes that are left before anything is allocated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fontlibapi/fontoperator.h"  // TFontOperation
#include "utils/readerwriter.h"

// The operation's name in log lines.
const char* FontOperationName(uint32_t aOperation) noexcept;

enum TFontOperationFlag : uint8_t {
  fifAddToRegistry, fifResFromVault, fifResAddedToDb, fifDelFromRegistryByName, fifDelFromRegistryByFile, fifLoad,
  fifUnload, fifAddToCache, fifDelFromCache, fifAddToIgnoreList, fifDeleteCollectionFromDB, fifDeleteFromDisk,
  fifDeleteFromDiskUser, fifDeleteResourceFromDB, fifSaveResource, fifDeleteFromDiskIfInstallFails
};

// TFontOperationFlags: bit n = flag n.
using TFontOperationFlags = uint16_t;
constexpr TFontOperationFlags FlagBit(TFontOperationFlag aFlag) noexcept {
  return static_cast<TFontOperationFlags>(1u << aFlag);
}
constexpr bool HasFlag(TFontOperationFlags aFlags, TFontOperationFlag aFlag) noexcept {
  return (aFlags & FlagBit(aFlag)) != 0;
}

// Work-item status; four bytes in an item. Values outside the list travel
// unchanged (the service's).
enum TWorkItemStatus : int32_t {
  ifsProcessing, ifsSucceeded, ifsInstallFailed, ifsUninstallFailed, ifsLoadFailed, ifsUnloadFailed,
  ifsSysProtected, ifsUserProtected, ifsAlreadyExists, ifsNotAvailable, ifsNotFound, ifsSimilarInstalled,
  ifsDeleteAccessDenied, ifsDeleteStillActive, ifsDeleteUnknown, ifsSimilarLoaded, ifsIgnoreSameCollection,
  ifsReserved17, ifsClientNotAllowed, ifsMoveUnknown, ifsCopyUnknown, ifsNoClientAvailable
};

enum TFontOperatorPacketDataType : uint8_t {
  dtFontIds, dtPostScriptNames, dtGroupIds, dtGroupNames, dtRegIssueIds, dtResErrIds, dtCollectionIds,
  dtGroupAndFonts, dtGroupsAndFonts
};

// One work item of a service work queue.
struct TRemoteFontOpItem {
  int32_t fFontOpId = 0;
  TWorkItemStatus fStatus = ifsProcessing;
  TFontOperationFlags fOpFlags = 0;
  std::u16string fOldPath;  // the file to unload or delete
  std::u16string fNewPath;  // the file to load
  // Files to write (items with fifSaveResource); fPath2 empty: one file.
  std::u16string fPath1;
  std::u16string fPath2;
  std::vector<uint8_t> fBlob1;  // fSize1 = its size
  std::vector<uint8_t> fBlob2;
};

class TRemoteFontOpList {
 public:
  std::vector<TRemoteFontOpItem> fItems;

  // Items without their blobs (what an answer carries).
  RawByteString Serialize() const;
  // Reads the whole stream, blobs included. False on any read error; the
  // items read completely until then stay in the list.
  bool DeSerialize(const void* aBuffer, size_t aSize);
  bool DeSerialize(const RawByteString& aData) { return DeSerialize(aData.data(), aData.size()); }
  // The stream with blobs, as the service sends it (the stand-in service and tests).
  RawByteString SerializeWithBlobs() const;
};

// A work-queue payload taken apart.
enum class TWorkQueueCheck { wqOk, wqTooShort, wqLengthBeyondPayload };
const char* WorkQueueCheckText(TWorkQueueCheck aCheck) noexcept;

struct TWorkQueue {
  uint32_t fQueueId = 0;
  const uint8_t* fList = nullptr;  // into the payload
  uint32_t fListSize = 0;
};

// Checks the fixed part and that the announced list fits the payload.
TWorkQueueCheck ParseWorkQueue(const uint8_t* aPayload, size_t aSize, TWorkQueue& aQueue);
// The payload of a work queue: the request form (8 + n bytes) or, with
// aAnswer, the answer form (9 + n bytes).
RawByteString BuildWorkQueue(uint32_t aQueueId, const RawByteString& aList, bool aAnswer);
