/*
 * Runs the UNC indexer thread. Requested roots wait in fQueue under fQueueLock, and RunCycle moves
 * them one at a time into fWorkQueue under fWorkQueueLock. There Pass repeatedly takes the
 * unscanned job nearest the end and either lists its folder, adding found folders as new jobs, or
 * looks up its single file. Listed files count toward a commit: when the interval or the font
 * limit is reached, Commit serializes fWorkQueue into fPacket for fOnDataReady, and
 * RemoveDeadItems trims finished jobs. When both queues are empty, a last packet closes the cycle.
 * Locks are always taken fQueueLock first, then fWorkQueueLock.
 */
#include "fontlib/unclocator/worker.h"

#include <exception>
#include <memory>
#include <set>
#include <utility>

#include "debug/logging.h"
#include "fontlib/unclocator/utils.h"
#include "platform/filesystem.h"

// The folders one requested root's walk has entered, by identity: a directory
// link (or a mount) that leads back into any of them is not followed, so a
// link loop cannot make the walk endless and no folder is reported twice.
// Worker thread only (jobs are touched under fWorkQueueLock).
struct TUNCLocatorWalk {
  std::set<platform::FolderIdentity> fEntered;
};

namespace {

const char* BoolText(bool aValue) { return aValue ? "True" : "False"; }

uint32_t NowUnixSeconds() {
  const int64_t ms = platform::WallClockMs();
  // A zero or negative clock reads as 0. Milliseconds are truncated, so 5999 ms gives 5.
  return ms <= 0 ? 0 : static_cast<uint32_t>(ms / 1000);
}

// The log collector is optional here: a value it cannot take is lost.
void PublishFilesFound(uint32_t aCount) noexcept {
  try {
    TLogCollector::WatchValue("UNCLocator.FilesFound", static_cast<int64_t>(aCount));
  } catch (...) {
  }
}

// A single file's entry: bare name, looked-up size and times (seconds since
// 1970), or zeros when the lookup fails.
TUNCLocatorFileEntry LookUpEntry(const std::u16string& aPath, std::u16string aName, uint32_t aTouched, bool& aFound) {
  TUNCLocatorFileEntry entry;
  entry.FileName = std::move(aName);
  entry.Touched = aTouched;
  const platform::Result<platform::FileInfo> info = platform::FileLookup(aPath);
  aFound = info.Ok();
  if (aFound) {
    entry.Size = info.value.size;
    entry.Created = info.value.created;
    entry.Modified = info.value.modified;
  } else {
    // A failure to log is swallowed, so a failed lookup only ever reports through aFound.
    try {
      TLogCollector::LogWarning("Failed to get file info for: %s : %s",
                                {aPath, platform::ErrorText(info.error)});
    } catch (...) {
    }
  }
  return entry;
}

std::u16string BareName(const std::u16string& aPath) {
  // Either separator counts, so u"a\\b/c.pfb" gives u"c.pfb". A path with no separator is returned
  // whole.
  const size_t separator = aPath.find_last_of(u"\\/");
  return separator == std::u16string::npos ? aPath : aPath.substr(separator + 1);
}

}  // namespace

TUNCLocatorWorker::TUNCLocatorWorker() : TThreadEx(std::string_view("UNCLocatorWorker"), false) {}

TUNCLocatorWorker::~TUNCLocatorWorker() { TerminateAndWait(); }

void TUNCLocatorWorker::TerminatedSet() {
  // Called when termination is requested. It sets the flag Stopping reads and wakes a wait in
  // Execute, so the thread does not sleep through its own end.
  fStopping.store(true, std::memory_order_relaxed);
  fWakeSignal.Signal();
}

void TUNCLocatorWorker::SetOnDataReady(TUNCLocatorDataReady aHandler) {
  TLockGuard guard(fWorkQueueLock);
  fOnDataReady = std::move(aHandler);
}

void TUNCLocatorWorker::SetPassHookForTests(std::function<void()> aHook) {
  TLockGuard guard(fWorkQueueLock);
  fPassHook = std::move(aHook);
}

void TUNCLocatorWorker::SetTickSourceForTests(std::function<uint32_t()> aTicks) {
  TLockGuard guard(fWorkQueueLock);
  fTicks = std::move(aTicks);
}

void TUNCLocatorWorker::SetFontLimitForTests(uint32_t aLimit) {
  TLockGuard guard(fWorkQueueLock);
  // Zero is raised to 1 so that fFontLimit - 1 in CheckCommit cannot wrap around.
  fFontLimit = aLimit == 0 ? 1 : aLimit;
}

void TUNCLocatorWorker::IndexDirectory(const std::u16string& aPath, bool aRecursive, bool aAllFiles,
                                       uint32_t aLibEntry) {
  LogInfo("IndexDirectory: Path: \"%s\"  Recursive: \"%s\"  AllFiles: \"%s\"  LibEntry: %d", aPath,
          BoolText(aRecursive), BoolText(aAllFiles), aLibEntry);
  // A root records its request time as the touched time of every file its walk lists.
  auto* job = new TUNCLocatorFolder(aPath, ujfRootFolder, aRecursive, aAllFiles, aLibEntry, NowUnixSeconds());
  {
    TLockGuard guard(fQueueLock);
    fQueue.Add(job);
  }
  fWakeSignal.Signal();
}

void TUNCLocatorWorker::IndexFile(const std::u16string& aFileName, uint32_t aRequestId) {
  LogInfo("IndexFile: Path: \"%s\"  ", aFileName);
  // A single-file job skips fQueue and goes straight into fWorkQueue, so a running cycle's pass
  // loop picks it up.
  auto* job = new TUNCLocatorFolder(aFileName, ujfSingleFile, false, false, aRequestId, 0);
  {
    TLockGuard guard(fWorkQueueLock);
    fWorkQueue.Add(job);
  }
  fWakeSignal.Signal();
}

void TUNCLocatorWorker::AbortDirectory(uint32_t aLibEntry) {
  // Lock order matches RunCycle (fQueueLock, then fWorkQueueLock), so abort and cycle cannot
  // deadlock. PrevOf is read before delete so the walk never touches a freed job.
  TLockGuard queueGuard(fQueueLock);
  for (TUNCLocatorFolder* job = fQueue.Last(); job != nullptr;) {
    TUNCLocatorFolder* previous = TUNCLocatorFolderList::PrevOf(job);
    if (job->fLibId == aLibEntry) delete job;
    job = previous;
  }
  TLockGuard workGuard(fWorkQueueLock);
  // Children follow their parent, so walking backwards frees a folder's
  // sub-folders before the folder their fParent points to.
  for (TUNCLocatorFolder* job = fWorkQueue.Last(); job != nullptr;) {
    TUNCLocatorFolder* previous = TUNCLocatorFolderList::PrevOf(job);
    // Single-file jobs are kept even when their id matches.
    if (job->fLibId == aLibEntry && (job->fFlags & ujfSingleFile) == 0) delete job;
    job = previous;
  }
}

void TUNCLocatorWorker::Execute() {
  while (!Stopping()) {
    // A failed wait ends the thread just as a stop does. A cycle that throws is logged, and the
    // thread waits for the next wake.
    if (!fWakeSignal.WaitFor() || Stopping()) break;
    try {
      RunCycle();
    } catch (const std::exception& e) {
      LogError("Indexing cycle %d failed: %s", fCycleId, e.what());
    }
  }
}

void TUNCLocatorWorker::RunCycle() {
  // Packet numbers restart for each cycle, while the cycle id keeps counting up.
  ++fCycleId;
  LogInfo("New cycle id: %d", fCycleId);
  fPacketCounter = 0;
  for (;;) {
    if (Stopping()) return;
    {
      TLockGuard queueGuard(fQueueLock);
      TLockGuard workGuard(fWorkQueueLock);
      if (fQueue.Count() == 0 && fWorkQueue.Count() == 0) break;
      // Only one root enters the work queue per outer round, so roots are walked one after
      // another. The commit timer restarts with each root.
      if (TUNCLocatorFolder* root = fQueue.Pop()) fWorkQueue.Insert(root);
      fStartTime = Ticks();
    }
    // Error dialogs stay suppressed for the whole walk of this root.
    const platform::ErrorDialogsSuppressed quiet;
    for (;;) {
      if (Stopping()) return;
      std::function<void()> hook;
      {
        TLockGuard guard(fWorkQueueLock);
        if (fWorkQueue.Count() == 0) break;
        Pass();
        // The hook is copied under the lock and run after it is released, so a test hook can call
        // methods that take fWorkQueueLock.
        hook = fPassHook;
      }
      if (hook) hook();
    }
  }
  TLockGuard guard(fWorkQueueLock);
  // A stop returns before this point, so only a completed cycle sends a packet marked last.
  Commit(true);
  // Nothing is held between cycles.
  fSpareFiles.Clear();
  // Swapping with an empty buffer frees the capacity too, which clearing it would keep.
  RawByteString().swap(fPacket);
  fTrail.Clear();
}

void TUNCLocatorWorker::Pass() {
  // A due commit may happen before any job is picked.
  CheckCommit(false);
  TUNCLocatorFolder* job = fWorkQueue.Last();
  while (job != nullptr && ((job->fFlags & ujfScanned) != 0 || job->fUnlisted)) job = TUNCLocatorFolderList::PrevOf(job);
  if (job == nullptr) {
    // With nothing left to scan, a commit is forced, after which RemoveDeadItems can free finished
    // jobs.
    CheckCommit(true);
  } else if ((job->fFlags & ujfSingleFile) != 0) {
    IndexSingleFile(job);
  } else {
    ScanFolder(job);
  }
}

void TUNCLocatorWorker::ScanFolder(TUNCLocatorFolder* aFolder) {
  // Fetched so that a hidden or system folder is still entered when it is the fonts folder.
  const std::u16string fontsFolder = platform::FontsFolderPath();
  if (!aFolder->fWalk) {
    // A root: its walk starts here, with the root itself entered.
    aFolder->fWalk = std::make_shared<TUNCLocatorWalk>();
    const platform::Result<platform::FolderIdentity> root = platform::FolderIdentityOf(aFolder->fPath);
    // The root's own identity is recorded so a link back to it is refused. If the lookup fails,
    // the walk runs without it.
    if (root.Ok()) aFolder->fWalk->fEntered.insert(root.value);
  }
  TUNCLocatorWalk& walk = *aFolder->fWalk;
  bool stopped = false;
  // The visitor runs on this thread inside DirectoryList, fWorkQueueLock still
  // held (the analysis cannot follow a lock into a lambda).
  const auto visit = [&](const platform::DirectoryEntry& aEntry) ZVF_NO_THREAD_SAFETY_ANALYSIS -> bool {
    // Returning false ends DirectoryList early. The stopped flag then keeps this folder unscanned
    // so a later cycle can list it.
    if (Stopping()) {
      stopped = true;
      return false;
    }
    if (aEntry.directory) {
      const std::u16string path = aFolder->fPath + aEntry.name + u"\\";
      // The hidden/system check comes before the recursion check, and a non-recursive walk lists
      // no sub-folders at all.
      if ((aEntry.hidden || aEntry.system) && !platform::SamePath(path, fontsFolder)) return true;
      if (!aFolder->fRecursive) return true;
      // Links are followed (a font collection linked into a folder is found),
      // but never into a folder this walk has entered already.
      platform::FolderIdentity identity = aEntry.identity;
      // The listing's identity is used when known, otherwise it is looked up. A folder whose
      // identity stays unknown is entered without a loop check.
      if (!identity.known) {
        const platform::Result<platform::FolderIdentity> looked = platform::FolderIdentityOf(path);
        if (looked.Ok()) identity = looked.value;
      }
      // The insert returns false when the identity is already in the set, meaning the walk has
      // been there.
      if (identity.known && !walk.fEntered.insert(identity).second) {
        LogInfo("Folder \"%s\" is one this walk has entered already (a link): not entered again", path);
        return true;
      }
      auto* sub = new TUNCLocatorFolder(aFolder, aEntry.name);
      LogInfo("Folder found at \"%s\"", sub->fPath);
      // Placed right after its parent, which the backward walk in AbortDirectory relies on to free
      // children first.
      fWorkQueue.AddAfter(aFolder, sub);
      return true;
    }
    const std::u16string_view extension = TFontFormats::Extension(aEntry.name);
    // With fAllFiles, every file is listed. Otherwise only registered extensions are, so a ".pfb"
    // arrives only attached to its ".pfm".
    if (!aFolder->fAllFiles && !TFontFormats::Registered(extension)) return true;
    TUNCLocatorFile* file = NewListedFile(aEntry, aFolder->fTouched);
    if (TFontFormats::IsExtension(extension, u".pfm")) FindCompanionPfb(aFolder, file, aEntry.name);
    aFolder->fFiles.Add(file);
    ++fQueueCommitCount;
    // Each listed file counts toward the font limit, so a commit can happen in the middle of a
    // folder's listing.
    CheckCommit(false);
    return true;
  };
  const uint32_t error = platform::DirectoryList(aFolder->fPath, visit, &fTrail);
  if (stopped) return;  // stays unscanned
  if (error != platform::kErrorSuccess) {
    LogWarning("Failed to list folder \"%s\": %s", aFolder->fPath, platform::ErrorText(error));
    // A sub-folder that fails to list is still marked scanned below and is not retried. Only the
    // requested root is left unlisted.
    if ((aFolder->fFlags & ujfRootFolder) != 0) {
      // The requested path itself: the service must see that it was not
      // listed, so it is never marked scanned.
      aFolder->fUnlisted = true;
      return;
    }
  }
  aFolder->fFlags |= ujfScanned;
}

TUNCLocatorFile* TUNCLocatorWorker::NewListedFile(const platform::DirectoryEntry& aEntry, uint32_t aTouched) {
  // A spare from fSpareFiles is reused when there is one. The unique_ptr frees the object if
  // filling it throws.
  std::unique_ptr<TUNCLocatorFile> file(fSpareFiles.Pop());
  if (!file) file = std::make_unique<TUNCLocatorFile>();
  file->fEntries.resize(1);  // a spare may have carried a .pfb too
  TUNCLocatorFileEntry& entry = file->fEntries[0];
  entry.FileName.assign(aEntry.name);
  entry.Created = aEntry.created;
  entry.Modified = aEntry.modified;
  entry.Size = aEntry.size;
  entry.Touched = aTouched;
  return file.release();
}

void TUNCLocatorWorker::FindCompanionPfb(TUNCLocatorFolder* aFolder, TUNCLocatorFile* aFile,
                                         const std::u16string& aPfmName) {
  // Registered matched the extension exactly, so its last 4 units are ".pfm" in some case:
  // u"Font.PFM" becomes u"Font.pfb".
  const std::u16string name = aPfmName.substr(0, aPfmName.size() - 4) + u".pfb";
  const auto attach = [&](const std::u16string& aPath, std::u16string aEntryName) {
    bool found = false;
    TUNCLocatorFileEntry entry = LookUpEntry(aPath, std::move(aEntryName), aFolder->fTouched, found);
    if (found) {
      aFile->fEntries.push_back(std::move(entry));
    } else {
      LogWarning("Failed to get file info for \"%s\"", aPath);
    }
  };
  const std::u16string here = aFolder->fPath + name;
  // The same folder is tried first, then the parent's folder; a root has no parent, so it gets
  // only the first try.
  if (platform::FileExists(here)) return attach(here, name);
  if (aFolder->fParent != nullptr) {
    LogInfo("Could not find PFB in same folder for file \"%s\"", here);
    const std::u16string up = aFolder->fParent->fPath + name;
    // When found in the parent folder, the entry is named by its full path rather than its bare
    // name.
    if (platform::FileExists(up)) return attach(up, up);
  }
  LogInfo("Could not find PFB in 1 folder up for file  \"%s\"", here);
}

void TUNCLocatorWorker::IndexSingleFile(TUNCLocatorFolder* aJob) {
  // fPath may hold two paths split by '|', for example u"a.pfm|a.pfb", giving two entries with
  // fPath cut to the first. Without a bar, substr takes the whole path.
  const size_t bar = aJob->fPath.find(u'|');
  const std::u16string path1 = aJob->fPath.substr(0, bar);
  auto* file = new TUNCLocatorFile;
  bool found = false;
  file->fEntries.push_back(LookUpEntry(path1, BareName(path1), 0, found));
  if (bar != std::u16string::npos) {
    const std::u16string path2 = aJob->fPath.substr(bar + 1);
    aJob->fPath = path1;
    file->fEntries.push_back(LookUpEntry(path2, BareName(path2), 0, found));
  }
  aJob->fFiles.Add(file);
  ++fQueueCommitCount;
  // Marked scanned at once, since one pass handles the whole job.
  aJob->fFlags |= ujfScanned;
}

void TUNCLocatorWorker::CheckCommit(bool aForce) {
  // Unsigned subtraction survives the tick counter wrapping: a start of 0xFFFFFF00 and a now of
  // 0x100 give 0x200.
  const uint32_t elapsed = Ticks() - fStartTime;
  const bool timeout = elapsed > kCommitIntervalMs;
  // This is the same as count >= fFontLimit: with a limit of 100, the 100th listed file triggers a
  // commit.
  const bool limit = fQueueCommitCount > fFontLimit - 1;
  if (!aForce && !timeout && !limit) return;
  LogInfo("I have to commit!! Timeout: %s   Limit: %s   Count: %d", BoolText(timeout), BoolText(limit),
          fQueueCommitCount);
  // A running total over every commit, published as a watched value.
  fDebugCount += fQueueCommitCount;
  PublishFilesFound(fDebugCount);
  Commit(false);
  fQueueCommitCount = 0;
  fStartTime = Ticks();
  RemoveDeadItems();
}

void TUNCLocatorWorker::Commit(bool aLast) {
  // fOnDataReady must be set before any cycle commits.
  Assert(static_cast<bool>(fOnDataReady), "OnDataReady is not assigned!!");
  LogInfo("Serializing shizzle and sending it to service! CycleId: %d, PacketCounter: %d, Forced", fCycleId,
          fPacketCounter);
  ++fPacketCounter;
  fWorkQueue.SerializeInto(fPacket, fCycleId, fPacketCounter, aLast, &fSpareFiles);
  try {
    // A packet that fails to deliver is logged and not resent, and the walk goes on.
    fOnDataReady(fPacket);
  } catch (const std::exception& e) {
    LogError("Found-files packet %d of cycle %d not delivered: %s", fPacketCounter, fCycleId, e.what());
  }
}

void TUNCLocatorWorker::RemoveDeadItems() {
  // Walks back from the end and stops at the first live job, so only a trailing run of dead jobs
  // is freed. Dead means done, flagged ujfPreCommit, and holding no files.
  for (TUNCLocatorFolder* job = fWorkQueue.Last(); job != nullptr;) {
    const bool done = (job->fFlags & ujfScanned) != 0 || job->fUnlisted;
    const bool dead = done && (job->fFlags & ujfPreCommit) != 0 && job->fFiles.Count() == 0;
    if (!dead) break;
    TUNCLocatorFolder* previous = TUNCLocatorFolderList::PrevOf(job);
    delete job;
    job = previous;
  }
  if (fWorkQueue.Count() > 0) LogInfo("RemoveDeadItems EXIT fWorkQueue.Count %d", fWorkQueue.Count());
}
