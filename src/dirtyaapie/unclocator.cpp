#include "dirtyaapie/unclocator.h"

#include "utils/serialization.h"

TUNCLocatorFolder::TUNCLocatorFolder(std::u16string aPath, TUNCLocatorJobFlags aFlags, bool aRecursive, bool aAllFiles,
                                     uint32_t aLibId, uint32_t aTouched)
    : fPath(std::move(aPath)),
      fFlags(aFlags),
      fAllFiles(aAllFiles),
      fRecursive(aRecursive),
      fLibId(aLibId),
      fTouched(aTouched) {}

TUNCLocatorFolder::TUNCLocatorFolder(TUNCLocatorFolder* aParent, const std::u16string& aFolder)
    : fPath(aParent->fPath + aFolder + u"\\"),
      fFolder(aFolder),
      fFlags(0),
      fAllFiles(aParent->fAllFiles),
      fRecursive(aParent->fRecursive),
      fLibId(aParent->fLibId),
      fParent(aParent),
      fTouched(aParent->fTouched),
      fWalk(aParent->fWalk) {}

std::u16string ExtractFileDir(const std::u16string& aPath) {
  const size_t separator = aPath.find_last_of(u"\\/");
  return separator == std::u16string::npos ? std::u16string() : aPath.substr(0, separator + 1);
}

RawByteString TUNCLocatorFolderList::Serialize(uint32_t aCycleId, uint32_t aPacketCounter, bool aLast) {
  TBinarySerializer out;
  out.Write(aCycleId);
  out.Write(aPacketCounter);
  if (!aLast) {
    for (TUNCLocatorFolder* job = First(); job != nullptr; job = NextOf(job)) {
      if ((job->fFlags & ujfSingleFile) != 0) {
        out.Write(kUNCRecordFile);
        out.Write(job->fLibId);
        out.Write(ExtractFileDir(job->fPath));
      } else {
        out.Write(kUNCRecordFolder);
        out.Write(static_cast<uint8_t>(job->fFlags));
        out.Write(job->fLibId);
        out.Write(job->fPath);
      }
      out.Write(job->fTouched);
      out.Write(static_cast<int32_t>(job->fFiles.Count()));
      for (TUNCLocatorFile* file = job->fFiles.First(); file != nullptr; file = TUNCLocatorFiles::NextOf(file)) {
        out.Write(static_cast<int32_t>(file->fEntries.size()));
        for (const TUNCLocatorFileEntry& entry : file->fEntries) {
          out.Write(entry.FileName);
          out.Write(entry.Created);
          out.Write(entry.Modified);
          out.Write(entry.Size);
          out.Write(entry.Touched);
        }
      }
      job->fFiles.Clear();
      job->fFlags |= ujfPreCommit;
    }
  } else {
    out.Write(kUNCRecordFinish);
  }
  out.Write(kUNCRecordEnd);
  return out.AsRawByteString();
}

namespace {
// Counts are checked against the bytes left: every file takes at least one
// token of 6 bytes, every entry more, so a larger count cannot be honest.
uint32_t ReadCount(TBinaryDeSerializer& aIn, const char* aWhat) {
  const int32_t count = aIn.ReadInteger();
  if (count < 0 || count > aIn.Remaining() / 6) {
    throw EReadException(std::string("Found-files packet: impossible ") + aWhat + " count " + std::to_string(count));
  }
  return static_cast<uint32_t>(count);
}
}  // namespace

TUNCLocatorPacket DecodeFoundFilesPacket(const void* aData, size_t aSize) {
  TBinaryDeSerializer in(aData, static_cast<int64_t>(aSize), false);
  TUNCLocatorPacket packet;
  packet.fCycleId = in.ReadCardinal();
  packet.fPacketCounter = in.ReadCardinal();
  for (;;) {
    const int32_t marker = in.ReadInteger();
    if (marker == kUNCRecordEnd) break;
    if (marker == kUNCRecordFinish) {
      packet.fLast = true;
      continue;
    }
    if (marker != kUNCRecordFile && marker != kUNCRecordFolder) {
      throw EReadException("Found-files packet: unknown record " + std::to_string(marker));
    }
    TUNCLocatorPacketRecord record;
    record.fSingleFile = marker == kUNCRecordFile;
    if (!record.fSingleFile) record.fFlags = in.ReadByte();
    record.fLibId = in.ReadCardinal();
    record.fPath = in.ReadString();
    record.fTouched = in.ReadCardinal();
    const uint32_t files = ReadCount(in, "file");
    record.fFiles.resize(files);
    for (auto& file : record.fFiles) {
      const uint32_t entries = ReadCount(in, "entry");
      file.resize(entries);
      for (TUNCLocatorFileEntry& entry : file) {
        entry.FileName = in.ReadString();
        entry.Created = in.ReadUInt64();
        entry.Modified = in.ReadUInt64();
        entry.Size = in.ReadUInt64();
        entry.Touched = in.ReadCardinal();
      }
    }
    packet.fRecords.push_back(std::move(record));
  }
  return packet;
}
