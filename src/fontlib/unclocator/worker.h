// TUNCLocatorWorker: the indexer thread. It walks the folders the service
// asks for (recursively if asked), collects every font file with its size and
// times, pairs each .pfm with its .pfb and hands the results in found-files
// packets (dirtyaapie/unclocator.h) to the data-ready handler, which the
// locator node sends to the service.
//
// Each wake-up runs one cycle: requested roots are taken newest first, one
// root at a time, and its tree is walked depth-first (sub-folders in listing
// order); a single-file request is served before any further folder. A packet
// leaves after about 3 s of scanning or as soon as the 8000th font since the
// last packet is found, and once the work queue has nothing left to scan; the
// cycle ends with a closing packet (FINS, SEOD).
//
// Links: directory links are followed, but a walk never enters a folder it
// has entered already (by identity, whatever the path), so link loops end and
// each folder is reported once per request. A requested folder that cannot be
// listed (missing, not a folder, closed) is reported without ujfScanned and
// then dropped; a sub-folder that cannot be listed is reported empty and
// listed, and the walk goes on.
//
// Locks: fQueueLock guards fQueue; fWorkQueueLock guards fWorkQueue, every job
// in it and the handler. The worker holds fWorkQueueLock for one pass (one
// folder listing, including any packet sent from it), so IndexFile and
// AbortDirectory wait for the current folder; when both are held fQueueLock is
// taken first. The handler runs on the worker thread with fWorkQueueLock held;
// what it raises is logged and the packet is lost (the walk goes on).
//
// Stopping: termination wakes the thread and is checked between folder
// entries; a cycle cut short sends no closing packet (its jobs keep their
// state until the worker is freed).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "dirtyaapie/unclocator.h"
#include "platform/filesystem.h"
#include "threading/synchronisation.h"
#include "threading/threadex.h"
#include "platform/threadsafety.h"
#include "utils/readerwriter.h"

ZVF_DECLARE_EXCEPTION(EUNCLocatorWorkerException, EThreadExException);

// aData is valid during the call only (its storage serves the next packet).
using TUNCLocatorDataReady = std::function<void(const RawByteString& aData)>;

class TUNCLocatorWorker : public TThreadEx {
  ZVF_OBJECT("TUNCLocatorWorker", EUNCLocatorWorkerException)
  ZVF_LOG_TAG("UNCLocatorWorker")
 public:
  // Packet limits: scanning time and fonts found since the last packet.
  static constexpr uint32_t kCommitIntervalMs = 3000;
  static constexpr uint32_t kCommitFontLimit = 8000;

  // Created running (the creator completes it: TThreadEx::Create<TUNCLocatorWorker>()).
  TUNCLocatorWorker();
  ~TUNCLocatorWorker() override;

  // A root folder job; aPath ends with "\". Any thread.
  void IndexDirectory(const std::u16string& aPath, bool aRecursive, bool aAllFiles, uint32_t aLibEntry);
  // A single-file job: one path, or a .pfm and its .pfb joined by "|". Any thread.
  void IndexFile(const std::u16string& aFileName, uint32_t aRequestId);
  // Drops every queued or running folder job of aLibEntry (single files stay);
  // their fonts found and not yet sent are discarded. Any thread.
  void AbortDirectory(uint32_t aLibEntry);
  void SetOnDataReady(TUNCLocatorDataReady aHandler);

  // Test hooks. aHook runs on the worker after each pass with no lock held;
  // aTicks replaces the millisecond clock of the time limit.
  void SetPassHookForTests(std::function<void()> aHook);
  void SetTickSourceForTests(std::function<uint32_t()> aTicks);
  // Replaces kCommitFontLimit (files are slow to make under wine).
  void SetFontLimitForTests(uint32_t aLimit);

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  bool Stopping() const noexcept { return fStopping.load(std::memory_order_relaxed); }
  // Read once per font found: the coarse clock serves a 3-second limit.
  uint32_t Ticks() const { return fTicks ? fTicks() : platform::CoarseTickCount(); }
  void RunCycle();
  // One pass: the next job to scan, scanned. False when there was none.
  void Pass() ZVF_REQUIRES(fWorkQueueLock);
  void ScanFolder(TUNCLocatorFolder* aFolder) ZVF_REQUIRES(fWorkQueueLock);
  void FindCompanionPfb(TUNCLocatorFolder* aFolder, TUNCLocatorFile* aFile, const std::u16string& aPfmName);
  void IndexSingleFile(TUNCLocatorFolder* aJob) ZVF_REQUIRES(fWorkQueueLock);
  // A font's file with its one entry from a listing, a spare refilled when
  // there is one.
  TUNCLocatorFile* NewListedFile(const platform::DirectoryEntry& aEntry, uint32_t aTouched);
  void CheckCommit(bool aForce) ZVF_REQUIRES(fWorkQueueLock);
  void Commit(bool aLast) ZVF_REQUIRES(fWorkQueueLock);
  void RemoveDeadItems() ZVF_REQUIRES(fWorkQueueLock);

  TCriticalSection fQueueLock{"UNCLocatorWorker.fQueueLock"};
  TUNCLocatorFolderList fQueue ZVF_GUARDED_BY(fQueueLock);  // requested roots not yet started
  TCriticalSection fWorkQueueLock{"UNCLocatorWorker.fWorkQueueLock"};
  TUNCLocatorFolderList fWorkQueue ZVF_GUARDED_BY(fWorkQueueLock);  // folders being walked, single files
  TUNCLocatorDataReady fOnDataReady ZVF_GUARDED_BY(fWorkQueueLock);
  TEventObject fWakeSignal{"UNCLocatorWorker.fWakeSignal", false, true};
  std::atomic<bool> fStopping{false};  // set by TerminatedSet, read between entries

  // Worker thread only.
  uint32_t fQueueCommitCount = 0;  // fonts found since the last packet
  uint32_t fDebugCount = 0;        // fonts found in total
  uint32_t fStartTime = 0;         // ticks of the last packet or of the current root's start
  uint32_t fCycleId = 0;
  uint32_t fPacketCounter = 0;
  // The files the last packets handed back, refilled for the next fonts found,
  // so a walk stops allocating per font once its first packet has left. At
  // most one packet's files (kCommitFontLimit); freed when the cycle ends.
  TUNCLocatorFiles fSpareFiles;
  // The folders the current walk is inside, kept open so that each sub-folder
  // is opened at its parent; let go when the cycle ends.
  platform::FolderTrail fTrail;
  RawByteString fPacket;  // the packet being handed over, its storage kept for the next; freed when the cycle ends
  // Set before the first request, then read by the worker only.
  std::function<void()> fPassHook;
  std::function<uint32_t()> fTicks;
  uint32_t fFontLimit = kCommitFontLimit;
};
