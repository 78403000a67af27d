#include "dirtyaapie/unclocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/serialization.h"

namespace {

// The found-files packet as the generic token writer puts it, field by field
// in the documented order: what Serialize's own writer must match byte for byte.
RawByteString ReferencePacket(const TUNCLocatorFolderList& aJobs, uint32_t aCycleId, uint32_t aCounter, bool aLast) {
  TBinarySerializer out;
  out.Write(aCycleId);
  out.Write(aCounter);
  if (!aLast) {
    for (TUNCLocatorFolder* job = aJobs.First(); job != nullptr; job = TUNCLocatorFolderList::NextOf(job)) {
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
    }
  } else {
    out.Write(kUNCRecordFinish);
  }
  out.Write(kUNCRecordEnd);
  return out.AsRawByteString();
}

void AddFont(TUNCLocatorFolder* aJob, std::vector<TUNCLocatorFileEntry> aEntries) {
  auto* file = new TUNCLocatorFile;
  file->fEntries = std::move(aEntries);
  aJob->fFiles.Add(file);
}

// A work queue as the indexer leaves it: a root with a sub-folder, a folder
// already sent once and emptied, and a single-file job holding a .pfm and its
// .pfb; names empty, non-ASCII, long, and a .pfb's full path.
void FillQueue(TUNCLocatorFolderList& aJobs) {
  auto* root = new TUNCLocatorFolder(u"\\\\server\\fonts\\", ujfRootFolder | ujfScanned, true, false, 7, 1700000000);
  aJobs.Add(root);
  AddFont(root, {{u"Arial.ttf", 133000000000000000ull, 133000000000000001ull, 367112, 1700000000}});
  AddFont(root, {{u"type1.pfm", 1, 2, 3, 1700000000}, {u"\\\\server\\type1.pfb", 4, 5, 6, 1700000000}});
  auto* sub = new TUNCLocatorFolder(root, u"Caf\u00e9 \U0001F600");
  aJobs.AddAfter(root, sub);
  AddFont(sub, {{u"", 0, ~0ull, ~0ull, ~0u}});
  AddFont(sub, {{std::u16string(300, u'n') + u".otf", 10, 20, 30, 40}});
  auto* sent = new TUNCLocatorFolder(root, u"empty");
  sent->fFlags = ujfScanned | ujfPreCommit;
  aJobs.Add(sent);
  auto* single = new TUNCLocatorFolder(u"C:\\dir\\x.pfm", ujfSingleFile | ujfScanned, false, false, 99, 0);
  aJobs.Add(single);
  AddFont(single, {{u"x.pfm", 11, 12, 13, 0}, {u"x.pfb", 14, 15, 16, 0}});
}

TEST(FoundFilesPacket, IsWrittenAsTheTokenWriterWouldWriteIt) {
  TUNCLocatorFolderList jobs;
  FillQueue(jobs);
  const RawByteString expected = ReferencePacket(jobs, 3, 2, false);
  EXPECT_EQ(expected, jobs.Serialize(3, 2, false));
  // Writing hands every job's files over and marks it sent; the next packet
  // repeats the jobs with their files found since, here none.
  for (TUNCLocatorFolder* job = jobs.First(); job != nullptr; job = TUNCLocatorFolderList::NextOf(job)) {
    EXPECT_EQ(0u, job->fFiles.Count());
    EXPECT_NE(0, job->fFlags & ujfPreCommit);
  }
  EXPECT_EQ(ReferencePacket(jobs, 3, 3, false), jobs.Serialize(3, 3, false));
  EXPECT_EQ(ReferencePacket(jobs, 3, 4, true), jobs.Serialize(3, 4, true));
  TUNCLocatorFolderList none;
  EXPECT_EQ(ReferencePacket(none, 0, 1, false), none.Serialize(0, 1, false));
}

TEST(FoundFilesPacket, ReadsBackWhatWasWritten) {
  TUNCLocatorFolderList jobs;
  FillQueue(jobs);
  const RawByteString data = jobs.Serialize(5, 1, false);
  const TUNCLocatorPacket packet = DecodeFoundFilesPacket(data.data(), data.size());
  EXPECT_EQ(5u, packet.fCycleId);
  EXPECT_EQ(1u, packet.fPacketCounter);
  EXPECT_FALSE(packet.fLast);
  ASSERT_EQ(4u, packet.fRecords.size());
  const TUNCLocatorPacketRecord& root = packet.fRecords[0];
  EXPECT_FALSE(root.fSingleFile);
  EXPECT_EQ(ujfRootFolder | ujfScanned, root.fFlags);
  EXPECT_EQ(7u, root.fLibId);
  EXPECT_EQ(u"\\\\server\\fonts\\", root.fPath);
  EXPECT_EQ(1700000000u, root.fTouched);
  ASSERT_EQ(2u, root.fFiles.size());
  ASSERT_EQ(2u, root.fFiles[1].size());
  EXPECT_EQ(u"\\\\server\\type1.pfb", root.fFiles[1][1].FileName);
  EXPECT_EQ(6u, root.fFiles[1][1].Size);
  const TUNCLocatorPacketRecord& sub = packet.fRecords[1];
  EXPECT_EQ(u"\\\\server\\fonts\\Caf\u00e9 \U0001F600\\", sub.fPath);
  ASSERT_EQ(2u, sub.fFiles.size());
  EXPECT_EQ(u"", sub.fFiles[0][0].FileName);
  EXPECT_EQ(~0ull, sub.fFiles[0][0].Modified);
  EXPECT_EQ(~0u, sub.fFiles[0][0].Touched);
  EXPECT_EQ(304u, sub.fFiles[1][0].FileName.size());
  EXPECT_EQ(0u, packet.fRecords[2].fFiles.size());
  const TUNCLocatorPacketRecord& single = packet.fRecords[3];
  EXPECT_TRUE(single.fSingleFile);
  EXPECT_EQ(99u, single.fLibId);
  EXPECT_EQ(u"C:\\dir\\", single.fPath);
  ASSERT_EQ(1u, single.fFiles.size());
  ASSERT_EQ(2u, single.fFiles[0].size());
  EXPECT_EQ(16u, single.fFiles[0][1].Size);
}

// The service reads values under any tag the token reader converts from, as
// for every other payload: narrower integers, 8-bit text, a single character.
TEST(FoundFilesPacket, ReadsConvertibleTagsAsTheTokenReaderDoes) {
  TBinarySerializer out;
  out.Write(static_cast<uint8_t>(9));     // cycle id
  out.Write(static_cast<uint16_t>(513));  // packet counter
  out.Write(kUNCRecordFolder);
  out.Write(static_cast<uint8_t>(ujfScanned));
  out.Write(static_cast<uint16_t>(77));  // lib id
  out.Write(AnsiString("C:\\fonts\\"));
  out.Write(static_cast<uint32_t>(1234));  // touched
  out.Write(static_cast<int8_t>(1));       // files
  out.Write(static_cast<int16_t>(1));      // entries
  out.Write(u'x');                         // name
  out.Write(static_cast<uint32_t>(4000000000u));
  out.Write(static_cast<int64_t>(-1));
  out.Write(static_cast<uint8_t>(200));
  out.Write(static_cast<uint8_t>(5));
  out.Write(kUNCRecordFinish);
  out.Write(kUNCRecordEnd);
  const RawByteString data = out.AsRawByteString();
  const TUNCLocatorPacket packet = DecodeFoundFilesPacket(data.data(), data.size());
  EXPECT_EQ(9u, packet.fCycleId);
  EXPECT_EQ(513u, packet.fPacketCounter);
  EXPECT_TRUE(packet.fLast);
  ASSERT_EQ(1u, packet.fRecords.size());
  const TUNCLocatorPacketRecord& record = packet.fRecords[0];
  EXPECT_EQ(ujfScanned, record.fFlags);
  EXPECT_EQ(77u, record.fLibId);
  EXPECT_EQ(u"C:\\fonts\\", record.fPath);
  EXPECT_EQ(1234u, record.fTouched);
  ASSERT_EQ(1u, record.fFiles.size());
  ASSERT_EQ(1u, record.fFiles[0].size());
  const TUNCLocatorFileEntry& entry = record.fFiles[0][0];
  EXPECT_EQ(u"x", entry.FileName);
  EXPECT_EQ(4000000000u, entry.Created);
  EXPECT_EQ(~0ull, entry.Modified);
  EXPECT_EQ(200u, entry.Size);
  EXPECT_EQ(5u, entry.Touched);
}

// Nothing in a received packet is trusted: every cut and every damaged byte
// either reads as some packet or is refused with EReadException, and never
// reads outside the bytes given (the sanitizer builds watch that).
TEST(FoundFilesPacket, CutOrDamagedPacketsAreRefusedCleanly) {
  TUNCLocatorFolderList jobs;
  FillQueue(jobs);
  const RawByteString data = jobs.Serialize(1, 1, false);
  for (size_t cut = 0; cut < data.size(); ++cut) {
    const std::vector<char> head(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_THROW(DecodeFoundFilesPacket(head.data(), head.size()), EReadException) << "cut at " << cut;
  }
  size_t refused = 0;
  for (size_t at = 0; at < data.size(); ++at) {
    for (const char damage : {'\x00', '\x7F', '\xFF'}) {
      std::vector<char> bytes(data.begin(), data.end());
      bytes[at] = damage;
      try {
        DecodeFoundFilesPacket(bytes.data(), bytes.size());
      } catch (const EReadException&) {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0u);
  // A count larger than the bytes left could hold is refused before anything
  // is reserved for it.
  TBinarySerializer out;
  out.Write(1u);
  out.Write(1u);
  out.Write(kUNCRecordFolder);
  out.Write(static_cast<uint8_t>(0));
  out.Write(1u);
  out.Write(std::u16string(u"C:\\"));
  out.Write(0u);
  out.Write(static_cast<int32_t>(0x7FFFFFFF));
  out.Write(kUNCRecordEnd);
  const RawByteString huge = out.AsRawByteString();
  EXPECT_THROW(DecodeFoundFilesPacket(huge.data(), huge.size()), EReadException);
}

}  // namespace
