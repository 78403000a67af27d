// Folder listings, single-file lookups and whole-file reads for the UNC
// locator, which walks folders and reads font files with the user's rights.
//
// Paths are UTF-16 in the Windows form the service sends: "\" separates
// folders, and a folder path ends with one. The POSIX side reads every "\" as
// "/" (a file whose own name holds a backslash cannot be reached there).
//
// Times: a listing gives Windows FILETIME values (100-ns intervals since
// 1601-01-01 UTC) on both sides; POSIX converts its stat times (creation =
// the birth time where the file system keeps one, else the status-change
// time). A lookup gives whole seconds since 1970-01-01 UTC (0 for earlier).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/platform.h"

namespace platform {

inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorHandleEof = 38;

// FILETIME of 1970-01-01 00:00:00 UTC.
inline constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

// What a folder is, whichever path reaches it (links followed): two paths to
// the same folder have equal identities. POSIX: device and inode; Windows:
// volume serial number and file index. `known` is false where a listing
// does not tell (Windows): FolderIdentityOf asks.
struct FolderIdentity {
  uint64_t volume = 0;
  uint64_t object = 0;
  bool known = false;
  bool operator==(const FolderIdentity& aOther) const noexcept {
    return volume == aOther.volume && object == aOther.object;
  }
  bool operator<(const FolderIdentity& aOther) const noexcept {
    return volume != aOther.volume ? volume < aOther.volume : object < aOther.object;
  }
};

// One entry of a folder listing ("." and ".." never appear).
struct DirectoryEntry {
  std::u16string name;  // the bare name
  bool directory = false;
  // Hidden (POSIX: the name starts with a dot) or system (Windows only).
  bool hidden = false;
  bool system = false;
  uint64_t created = 0;   // FILETIME
  uint64_t modified = 0;  // FILETIME
  uint64_t size = 0;      // bytes (0 for folders)
  FolderIdentity identity;  // for folders where the listing tells (POSIX), else unknown
};

// The caller's visitor of a listing, by reference: any callable taking an
// entry and returning whether to go on. It is called once per entry, so it is
// reached through one plain function pointer (no std::function: no copy of
// the callable, no empty check per call). The callable must outlive the
// listing, which a temporary passed straight to DirectoryList does.
class DirectoryVisitor {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, DirectoryVisitor>>>
  DirectoryVisitor(F&& aVisit) noexcept  // NOLINT: converts implicitly, as std::function would
      : fTarget(const_cast<void*>(static_cast<const void*>(&aVisit))),
        fCall([](void* aTarget, const DirectoryEntry& aEntry) -> bool {
          return (*static_cast<std::remove_reference_t<F>*>(aTarget))(aEntry);
        }) {}
  bool operator()(const DirectoryEntry& aEntry) const { return fCall(fTarget, aEntry); }

 private:
  void* fTarget;
  bool (*fCall)(void*, const DirectoryEntry&);
};

// The folders a depth-first walk is inside, kept open between listings so
// that a sub-folder is opened by its own name at its parent rather than by its
// whole path, every component of which is a lookup (POSIX; Windows lists by
// path and keeps nothing). A folder renamed while the walk is inside it is
// still walked under the name it had when it was entered. One thread's.
class FolderTrail {
 public:
  FolderTrail() = default;
  ~FolderTrail() { Clear(); }
  FolderTrail(const FolderTrail&) = delete;
  FolderTrail& operator=(const FolderTrail&) = delete;
  // Lets go of every folder held.
  void Clear() noexcept;

 private:
  friend struct FolderTrailSteps;  // the platform's listing
  struct Step {
    std::u16string folder;  // as listed, ending with a separator
    int handle;             // the open folder
  };
  std::vector<Step> fSteps;  // each folder inside the one before it
};

// Lists aFolder (with or without its trailing separator), calling aVisit for
// each entry in the system's order until it returns false. Returns 0, or the
// error that kept the folder from being listed (entries seen before a later
// error stay visited). Entries whose details cannot be read are skipped. The
// entry passed is the same object each time (its name keeps its storage):
// a visitor copies what it keeps. With aTrail, a direct sub-folder of the
// last folder listed through it (or of one that folder is in) is opened at
// that folder, and aFolder joins the trail.
uint32_t DirectoryList(const std::u16string& aFolder, DirectoryVisitor aVisit, FolderTrail* aTrail = nullptr);

// A single file's size and times (seconds since 1970).
struct FileInfo {
  uint64_t size = 0;
  uint64_t created = 0;
  uint64_t modified = 0;
};
// Looks one file up (following links); the error when it cannot be.
Result<FileInfo> FileLookup(const std::u16string& aPath);
// True when aPath names an existing file or folder (following links).
bool FileExists(const std::u16string& aPath);
// The identity of the folder aPath names (following links); the error when
// it cannot be looked up.
Result<FolderIdentity> FolderIdentityOf(const std::u16string& aPath);

// The system's font folder in the same form, with its trailing separator.
std::u16string FontsFolderPath();
// Compares two paths as the file system would name the same place: case
// folded (ASCII) and with "\" and "/" equal.
bool SamePath(const std::u16string& aLeft, const std::u16string& aRight);

// A file opened for reading: others may read it meanwhile (Windows: read
// sharing only, so a file someone is writing is refused); existing files only.
struct FileReader;
Result<FileReader*> FileReaderOpen(const std::u16string& aPath);
// The file's size in bytes.
Result<uint64_t> FileReaderSize(FileReader* aFile);
// Reads up to aSize bytes at the current position; 0 at the end.
Result<uint32_t> FileReaderRead(FileReader* aFile, void* aBuffer, uint32_t aSize);
void FileReaderClose(FileReader* aFile);

// While one lives, the calling thread's critical-error and open-file dialogs
// are suppressed (Windows thread error mode; nothing to do on POSIX), so a
// missing disk or share fails the call instead of asking the user.
class ErrorDialogsSuppressed {
 public:
  ErrorDialogsSuppressed();
  ~ErrorDialogsSuppressed();
  ErrorDialogsSuppressed(const ErrorDialogsSuppressed&) = delete;
  ErrorDialogsSuppressed& operator=(const ErrorDialogsSuppressed&) = delete;

 private:
  [[maybe_unused]] uint32_t fPrevious = 0;  // the mode to restore (Windows)
};

}  // namespace platform
