#include "dirtyaapie/unclocator.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "utils/endian.h"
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

namespace {

// The packet is written straight into one string of its exact size: the same
// tokens TBinarySerializer writes (a test compares them byte for byte), but
// without a virtual call per tag, value and terminator, a growing buffer and a
// copy of it at the end. A packet carries up to 8000 fonts and the folders
// still queued, so this is most of the indexer's own time per file.
static_assert(std::endian::native == std::endian::little, "names are copied as UTF-16LE in bulk");

constexpr size_t kFixedToken = 2;  // tag + terminator
constexpr size_t kStringTokenFixed = 6;  // tag + length + terminator

size_t StringTokenSize(const std::u16string& aText) {
  const uint64_t bytes = uint64_t{aText.size()} * sizeof(char16_t);
  if (bytes > static_cast<uint64_t>(kMaxTokenPayload)) {
    throw EWriteException("Serialize: a path of " + std::to_string(bytes) + " bytes is too long for a token");
  }
  return kStringTokenFixed + static_cast<size_t>(bytes);
}

size_t EntrySize(const TUNCLocatorFileEntry& aEntry) {
  return StringTokenSize(aEntry.FileName) + 3 * (kFixedToken + 8) + (kFixedToken + 4);
}

class TPacketWriter {
 public:
  explicit TPacketWriter(uint8_t* aOut) : fOut(aOut) {}
  void Cardinal(uint32_t aValue) { Fixed32(kTagCardinal, aValue); }
  void Integer(int32_t aValue) { Fixed32(kTagInteger, static_cast<uint32_t>(aValue)); }
  void Byte(uint8_t aValue) {
    fOut[0] = kTagByte;
    fOut[1] = aValue;
    fOut[2] = kTokenTerminator;
    fOut += 3;
  }
  void UInt64(uint64_t aValue) {
    fOut[0] = kTagUInt64;
    StoreLE64(fOut + 1, aValue);
    fOut[9] = kTokenTerminator;
    fOut += 10;
  }
  void String(const std::u16string& aText) {
    const size_t bytes = aText.size() * sizeof(char16_t);
    fOut[0] = kTagString;
    StoreLE32(fOut + 1, static_cast<uint32_t>(bytes));
    if (bytes > 0) std::memcpy(fOut + 5, aText.data(), bytes);
    fOut[5 + bytes] = kTokenTerminator;
    fOut += kStringTokenFixed + bytes;
  }
  const uint8_t* Position() const noexcept { return fOut; }

 private:
  void Fixed32(uint8_t aTag, uint32_t aValue) {
    fOut[0] = aTag;
    StoreLE32(fOut + 1, aValue);
    fOut[5] = kTokenTerminator;
    fOut += 6;
  }
  uint8_t* fOut;
};

}  // namespace

void TUNCLocatorFolderList::SerializeInto(RawByteString& aPacket, uint32_t aCycleId, uint32_t aPacketCounter,
                                          bool aLast, TUNCLocatorFiles* aSpares) {
  constexpr size_t kCardinal = kFixedToken + 4, kInteger = kFixedToken + 4, kByte = kFixedToken + 1;
  // A single-file record names its folder, which is cut from its path once.
  std::vector<std::u16string> fileFolders;
  size_t size = 2 * kCardinal + kInteger;  // ids, then FINS or nothing, then SEOD
  if (aLast) {
    size += kInteger;
  } else {
    for (TUNCLocatorFolder* job = First(); job != nullptr; job = NextOf(job)) {
      if ((job->fFlags & ujfSingleFile) != 0) {
        fileFolders.push_back(ExtractFileDir(job->fPath));
        size += kInteger + kCardinal + StringTokenSize(fileFolders.back());
      } else {
        size += kInteger + kByte + kCardinal + StringTokenSize(job->fPath);
      }
      size += kCardinal + kInteger;
      for (TUNCLocatorFile* file = job->fFiles.First(); file != nullptr; file = TUNCLocatorFiles::NextOf(file)) {
        size += kInteger;
        for (const TUNCLocatorFileEntry& entry : file->fEntries) size += EntrySize(entry);
      }
    }
  }
  aPacket.resize(size);  // every byte is written below
  TPacketWriter out(reinterpret_cast<uint8_t*>(aPacket.data()));
  out.Cardinal(aCycleId);
  out.Cardinal(aPacketCounter);
  if (!aLast) {
    size_t nextFileFolder = 0;
    for (TUNCLocatorFolder* job = First(); job != nullptr; job = NextOf(job)) {
      if ((job->fFlags & ujfSingleFile) != 0) {
        out.Integer(kUNCRecordFile);
        out.Cardinal(job->fLibId);
        out.String(fileFolders[nextFileFolder++]);
      } else {
        out.Integer(kUNCRecordFolder);
        out.Byte(static_cast<uint8_t>(job->fFlags));
        out.Cardinal(job->fLibId);
        out.String(job->fPath);
      }
      out.Cardinal(job->fTouched);
      out.Integer(static_cast<int32_t>(job->fFiles.Count()));
      for (TUNCLocatorFile* file = job->fFiles.First(); file != nullptr; file = TUNCLocatorFiles::NextOf(file)) {
        out.Integer(static_cast<int32_t>(file->fEntries.size()));
        for (const TUNCLocatorFileEntry& entry : file->fEntries) {
          out.String(entry.FileName);
          out.UInt64(entry.Created);
          out.UInt64(entry.Modified);
          out.UInt64(entry.Size);
          out.Cardinal(entry.Touched);
        }
      }
    }
    // Handed over only once the whole packet is written: a failure above
    // leaves every job as it was.
    for (TUNCLocatorFolder* job = First(); job != nullptr; job = NextOf(job)) {
      if (aSpares != nullptr) {
        while (TUNCLocatorFile* file = job->fFiles.Shift()) aSpares->Add(file);
      } else {
        job->fFiles.Clear();
      }
      job->fFlags |= ujfPreCommit;
    }
  } else {
    out.Integer(kUNCRecordFinish);
  }
  out.Integer(kUNCRecordEnd);
  Assert(out.Position() == reinterpret_cast<const uint8_t*>(aPacket.data()) + aPacket.size(),
         "Serialize: the packet's size was counted wrongly");
}

namespace {

// Reads a packet's tokens. A token under exactly the tag the writer uses, whole
// and terminated, is read in place; anything else (a convertible tag, a cut or
// damaged token) is handed to TBinaryDeSerializer at the same position, so what
// is accepted, converted or refused, and with which error, stays the token
// reader's. The generic reader costs a few virtual calls per value, and a
// packet holds five values per font.
class TPacketReader {
 public:
  TPacketReader(const void* aData, size_t aSize)
      : fPos(static_cast<const uint8_t*>(aData)), fEnd(fPos + aSize) {
    if (aData == nullptr && aSize != 0) throw EReadException("Found-files packet: no data");
  }

  uint32_t ReadCardinal() {
    if (Whole(kTagCardinal, 4)) return static_cast<uint32_t>(Take32());
    return Generic([](TBinaryDeSerializer& aIn) { return aIn.ReadCardinal(); });
  }
  int32_t ReadInteger() {
    if (Whole(kTagInteger, 4)) return static_cast<int32_t>(Take32());
    return Generic([](TBinaryDeSerializer& aIn) { return aIn.ReadInteger(); });
  }
  uint8_t ReadByte() {
    if (Whole(kTagByte, 1)) {
      const uint8_t value = fPos[1];
      fPos += 3;
      return value;
    }
    return Generic([](TBinaryDeSerializer& aIn) { return aIn.ReadByte(); });
  }
  uint64_t ReadUInt64() {
    if (Whole(kTagUInt64, 8)) {
      const uint64_t value = LoadLE64(fPos + 1);
      fPos += 10;
      return value;
    }
    return Generic([](TBinaryDeSerializer& aIn) { return aIn.ReadUInt64(); });
  }
  // Into aOut, which keeps its storage where it can.
  void ReadString(std::u16string& aOut) {
    if (Remaining() >= 6 && fPos[0] == kTagString) {
      const uint32_t bytes = LoadLE32(fPos + 1);
      if (bytes % 2 == 0 && bytes <= Remaining() - 6 && fPos[5 + bytes] == kTokenTerminator) {
        aOut.resize(bytes / 2);
        if (bytes > 0) std::memcpy(aOut.data(), fPos + 5, bytes);
        fPos += 6 + size_t{bytes};
        return;
      }
    }
    aOut = Generic([](TBinaryDeSerializer& aIn) { return aIn.ReadString(); });
  }

  size_t Remaining() const noexcept { return static_cast<size_t>(fEnd - fPos); }

 private:
  // The next token is aTag with a aWidth-byte value and its terminator, all there.
  bool Whole(uint8_t aTag, size_t aWidth) const noexcept {
    return Remaining() >= aWidth + 2 && fPos[0] == aTag && fPos[aWidth + 1] == kTokenTerminator;
  }
  uint32_t Take32() noexcept {
    const uint32_t value = LoadLE32(fPos + 1);
    fPos += 6;
    return value;
  }
  template <class TRead>
  std::invoke_result_t<TRead, TBinaryDeSerializer&> Generic(TRead aRead) {
    TBinaryDeSerializer in(fPos, static_cast<int64_t>(Remaining()), false);
    auto value = aRead(in);
    fPos += in.Position();
    return value;
  }

  const uint8_t* fPos;
  const uint8_t* fEnd;
};

// Counts are checked against the bytes left: every file takes at least one
// token of 6 bytes, every entry more, so a larger count cannot be honest.
uint32_t ReadCount(TPacketReader& aIn, const char* aWhat) {
  const int32_t count = aIn.ReadInteger();
  if (count < 0 || static_cast<size_t>(count) > aIn.Remaining() / 6) {
    throw EReadException(std::string("Found-files packet: impossible ") + aWhat + " count " + std::to_string(count));
  }
  return static_cast<uint32_t>(count);
}
}  // namespace

TUNCLocatorPacket DecodeFoundFilesPacket(const void* aData, size_t aSize) {
  TPacketReader in(aData, aSize);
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
    TUNCLocatorPacketRecord& record = packet.fRecords.emplace_back();
    record.fSingleFile = marker == kUNCRecordFile;
    if (!record.fSingleFile) record.fFlags = in.ReadByte();
    record.fLibId = in.ReadCardinal();
    in.ReadString(record.fPath);
    record.fTouched = in.ReadCardinal();
    const uint32_t files = ReadCount(in, "file");
    record.fFiles.resize(files);
    for (auto& file : record.fFiles) {
      const uint32_t entries = ReadCount(in, "entry");
      file.resize(entries);
      for (TUNCLocatorFileEntry& entry : file) {
        in.ReadString(entry.FileName);
        entry.Created = in.ReadUInt64();
        entry.Modified = in.ReadUInt64();
        entry.Size = in.ReadUInt64();
        entry.Touched = in.ReadCardinal();
      }
    }
  }
  return packet;
}
