// The UNC locator's records: the font files found in a folder and the folder
// jobs of the indexer, and the found-files packet they are sent to the
// service in (a token stream).
//
// Packet, per call of TUNCLocatorFolderList::Serialize:
//   Cardinal cycle id, Cardinal packet counter;
//   unless last, per job from first to last:
//     single file: Integer "FILE", Cardinal lib id, string folder part of the path (with its "\")
//     folder:      Integer "FLDR", Byte flags (as they were before this packet), Cardinal lib id, string path
//     then Cardinal touched, Integer file count, per file: Integer entry count,
//     per entry: string name, UInt64 created, UInt64 modified, UInt64 size, Cardinal touched;
//   last: Integer "FINS"; always: Integer "SEOD".
// Writing a job hands its files over (they are freed or kept as spares) and marks it
// ujfPreCommit, so every packet carries only what was found since the last.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lists/linkedlist.h"
#include "utils/readerwriter.h"

// Job flags, one byte, bit n = flag n.
using TUNCLocatorJobFlags = uint8_t;
inline constexpr TUNCLocatorJobFlags ujfScanned = 1u << 0;     // listed completely (or the file described)
inline constexpr TUNCLocatorJobFlags ujfSingleFile = 1u << 1;  // one file, not a folder
inline constexpr TUNCLocatorJobFlags ujfRootFolder = 1u << 2;  // requested by the service, not found by recursion
inline constexpr TUNCLocatorJobFlags ujfPreCommit = 1u << 3;   // part of at least one packet

// Record markers: their four little-endian bytes spell the name.
inline constexpr int32_t kUNCRecordFile = 0x454C4946;    // "FILE"
inline constexpr int32_t kUNCRecordFolder = 0x52444C46;  // "FLDR"
inline constexpr int32_t kUNCRecordFinish = 0x534E4946;  // "FINS"
inline constexpr int32_t kUNCRecordEnd = 0x444F4553;     // "SEOD"

// One file on disk. Times: FILETIME for files taken from a folder listing,
// seconds since 1970 for files looked up one by one (single files, .pfb).
struct TUNCLocatorFileEntry {
  std::u16string FileName;  // bare name, or the full path of a .pfb found one folder up
  uint64_t Created = 0;
  uint64_t Modified = 0;
  uint64_t Size = 0;
  uint32_t Touched = 0;  // the job's fTouched (0 for single files)
};

// One font: the font file first, its .pfb second when one was found.
class TUNCLocatorFile : public TLinkedListItem {
  ZVF_OBJECT("TUNCLocatorFile", ELinkedListException)
 public:
  std::vector<TUNCLocatorFileEntry> fEntries;
};

using TUNCLocatorFiles = TLinkedList<TUNCLocatorFile>;

// What one requested root's walk has entered so far (the indexer defines it).
struct TUNCLocatorWalk;

// A folder job (or a single-file job). Owned by the list it is in; guarded by
// the indexer's work-queue lock while it is in the work queue.
class TUNCLocatorFolder : public TLinkedListItem {
  ZVF_OBJECT("TUNCLocatorFolder", ELinkedListException)
 public:
  // A root folder job or, with ujfSingleFile in aFlags, a single-file job.
  TUNCLocatorFolder(std::u16string aPath, TUNCLocatorJobFlags aFlags, bool aRecursive, bool aAllFiles, uint32_t aLibId,
                    uint32_t aTouched);
  // A sub-folder aFolder found in aParent: inherits its options.
  TUNCLocatorFolder(TUNCLocatorFolder* aParent, const std::u16string& aFolder);

  std::u16string fPath;    // ends with "\" for folders
  std::u16string fFolder;  // the sub-folder's own name (empty for roots and single files)
  TUNCLocatorJobFlags fFlags;
  bool fAllFiles;
  bool fRecursive;
  uint32_t fLibId;  // the service's library entry id (single files: its request id)
  TUNCLocatorFiles fFiles;  // fonts found and not yet sent
  TUNCLocatorFolder* fParent = nullptr;  // the folder this one was found in; it stays queued before us
  uint32_t fTouched;  // seconds since 1970 when the root was requested
  // Shared by a root and every folder found under it (sub-folders copy their
  // parent's); created when the root is first listed.
  std::shared_ptr<TUNCLocatorWalk> fWalk;
  // A root that could not be listed (missing, not a folder, closed): it is
  // sent without ujfScanned, so the service sees its listing never completed,
  // and then dropped like a finished job.
  bool fUnlisted = false;
};

class TUNCLocatorFolderList : public TLinkedList<TUNCLocatorFolder> {
  ZVF_OBJECT("TUNCLocatorFolderList", ELinkedListException)
 public:
  // The found-files packet (see the file comment); empties every job's files:
  // they are freed, or moved to aSpares when one is given, so that their
  // storage (entries, names) can be filled again instead of allocated anew.
  RawByteString Serialize(uint32_t aCycleId, uint32_t aPacketCounter, bool aLast, TUNCLocatorFiles* aSpares = nullptr) {
    RawByteString packet;
    SerializeInto(packet, aCycleId, aPacketCounter, aLast, aSpares);
    return packet;
  }
  // The same into aPacket, replacing its content and keeping its storage: a
  // walk sends a packet of up to 8000 fonts (about half a megabyte) every few
  // seconds, and one string serves them all.
  void SerializeInto(RawByteString& aPacket, uint32_t aCycleId, uint32_t aPacketCounter, bool aLast,
                     TUNCLocatorFiles* aSpares = nullptr);
};

// The folder part of a file path, up to and including its last separator.
std::u16string ExtractFileDir(const std::u16string& aPath);

// A found-files packet read back (the service's side; zvfmsd and the tests).
struct TUNCLocatorPacketRecord {
  bool fSingleFile = false;  // "FILE" (else "FLDR")
  TUNCLocatorJobFlags fFlags = 0;  // "FLDR" only
  uint32_t fLibId = 0;
  std::u16string fPath;
  uint32_t fTouched = 0;
  std::vector<std::vector<TUNCLocatorFileEntry>> fFiles;
};
struct TUNCLocatorPacket {
  uint32_t fCycleId = 0;
  uint32_t fPacketCounter = 0;
  bool fLast = false;  // ended by "FINS"
  std::vector<TUNCLocatorPacketRecord> fRecords;
};
// Reads a packet; raises EReadException when it is malformed (counts are
// never trusted beyond the bytes left).
TUNCLocatorPacket DecodeFoundFilesPacket(const void* aData, size_t aSize);
