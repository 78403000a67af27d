#include "zvfmsapi/nodes/featureblocks.h"

#include "hashing/murmur.h"

#include "utils/serialization.h"

namespace featureblocks {

namespace {

// Every token is at least tag + terminator: a count can never promise more
// items than the bytes left could hold.
uint32_t ReadCount(TBinaryDeSerializer& aReader, int64_t aMinItemBytes) {
  const uint32_t count = aReader.ReadCardinal();
  if (static_cast<int64_t>(count) * aMinItemBytes > aReader.Remaining()) {
    throw EReadException("Count larger than the block");
  }
  return count;
}

TBinaryDeSerializer Reader(const RawByteString& aBlock) {
  return TBinaryDeSerializer(aBlock.data(), static_cast<int64_t>(aBlock.size()), false);
}

void WriteIds(TBinarySerializer& aWriter, const std::vector<uint32_t>& aIds) {
  aWriter.Write(static_cast<uint32_t>(aIds.size()));
  for (uint32_t id : aIds) aWriter.Write(id);
}

std::vector<uint32_t> ReadIds(TBinaryDeSerializer& aReader) {
  const uint32_t count = ReadCount(aReader, 2);
  std::vector<uint32_t> ids;
  ids.reserve(count);
  for (uint32_t i = 0; i < count; ++i) ids.push_back(aReader.ReadCardinal());
  return ids;
}

void WriteTexts(TBinarySerializer& aWriter, const std::vector<std::u16string>& aTexts) {
  aWriter.Write(static_cast<uint32_t>(aTexts.size()));
  for (const auto& text : aTexts) aWriter.Write(text);
}

std::vector<std::u16string> ReadTexts(TBinaryDeSerializer& aReader) {
  const uint32_t count = ReadCount(aReader, 2);
  std::vector<std::u16string> texts;
  texts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) texts.push_back(aReader.ReadString());
  return texts;
}

}  // namespace

namespace {
constexpr char16_t kRefusalMark[] = u"refused";
}  // namespace

RawByteString EncodeRefusal(const std::u16string& aReason) {
  TBinarySerializer writer;
  writer.Write(std::u16string(kRefusalMark));
  writer.Write(aReason);
  return writer.AsRawByteString();
}

bool DecodeRefusal(const RawByteString& aBlock, std::u16string& aReason) {
  if (aBlock.empty()) return false;
  try {
    TBinaryDeSerializer reader = Reader(aBlock);
    if (reader.NextTokenType() != kTagString || reader.ReadString() != kRefusalMark) return false;
    aReason = reader.ReadString();
    return true;
  } catch (const EReadException&) {
    return false;
  }
}

RawByteString EncodeFonts(const std::vector<TFontInfo>& aFonts) {
  TBinarySerializer writer;
  writer.Write(static_cast<uint32_t>(aFonts.size()));
  for (const TFontInfo& font : aFonts) {
    writer.Write(font.fId);
    writer.Write(font.fFamily);
    writer.Write(font.fStyle);
    writer.Write(font.fActive);
  }
  return writer.AsRawByteString();
}

std::vector<TFontInfo> DecodeFonts(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  const uint32_t count = ReadCount(reader, 8);
  std::vector<TFontInfo> fonts;
  fonts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TFontInfo font;
    font.fId = reader.ReadCardinal();
    font.fFamily = reader.ReadString();
    font.fStyle = reader.ReadString();
    font.fActive = reader.ReadBoolean();
    fonts.push_back(std::move(font));
  }
  return fonts;
}

RawByteString EncodeText(const std::u16string& aText) {
  TBinarySerializer writer;
  writer.Write(aText);
  return writer.AsRawByteString();
}

std::u16string DecodeText(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  return reader.ReadString();
}

RawByteString EncodeTexts(const std::vector<std::u16string>& aTexts) {
  TBinarySerializer writer;
  WriteTexts(writer, aTexts);
  return writer.AsRawByteString();
}

std::vector<std::u16string> DecodeTexts(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  return ReadTexts(reader);
}

RawByteString EncodeGroups(const std::vector<TGroupInfo>& aGroups) {
  TBinarySerializer writer;
  writer.Write(static_cast<uint32_t>(aGroups.size()));
  for (const TGroupInfo& group : aGroups) {
    writer.Write(group.fId);
    writer.Write(group.fParent);
    writer.Write(group.fName);
    WriteIds(writer, group.fFonts);
  }
  return writer.AsRawByteString();
}

std::vector<TGroupInfo> DecodeGroups(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  const uint32_t count = ReadCount(reader, 8);
  std::vector<TGroupInfo> groups;
  groups.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TGroupInfo group;
    group.fId = reader.ReadInteger();
    group.fParent = reader.ReadInteger();
    group.fName = reader.ReadString();
    group.fFonts = ReadIds(reader);
    groups.push_back(std::move(group));
  }
  return groups;
}

RawByteString EncodeGroupDescription(const TGroupDescription& aGroup) {
  TBinarySerializer writer;
  writer.Write(aGroup.fId);
  writer.Write(aGroup.fParent);
  writer.Write(aGroup.fName);
  return writer.AsRawByteString();
}

TGroupDescription DecodeGroupDescription(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  TGroupDescription group;
  group.fId = reader.ReadInteger();
  group.fParent = reader.ReadInteger();
  group.fName = reader.ReadString();
  return group;
}

RawByteString EncodeGroupFonts(const TGroupFonts& aFonts, bool aWithSource) {
  TBinarySerializer writer;
  if (aWithSource) writer.Write(aFonts.fFromGroup);
  writer.Write(aFonts.fGroup);
  WriteIds(writer, aFonts.fFonts);
  return writer.AsRawByteString();
}

TGroupFonts DecodeGroupFonts(const RawByteString& aBlock, bool aWithSource) {
  TBinaryDeSerializer reader = Reader(aBlock);
  TGroupFonts fonts;
  if (aWithSource) fonts.fFromGroup = reader.ReadInteger();
  fonts.fGroup = reader.ReadInteger();
  fonts.fFonts = ReadIds(reader);
  return fonts;
}

RawByteString EncodeTags(const std::vector<TTagInfo>& aTags) {
  TBinarySerializer writer;
  writer.Write(static_cast<uint32_t>(aTags.size()));
  for (const TTagInfo& tag : aTags) {
    writer.Write(tag.fName);
    writer.Write(tag.fFontCount);
  }
  return writer.AsRawByteString();
}

std::vector<TTagInfo> DecodeTags(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  const uint32_t count = ReadCount(reader, 4);
  std::vector<TTagInfo> tags;
  tags.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TTagInfo tag;
    tag.fName = reader.ReadString();
    tag.fFontCount = reader.ReadCardinal();
    tags.push_back(std::move(tag));
  }
  return tags;
}

RawByteString EncodeFontTags(const TFontTags& aTags) {
  TBinarySerializer writer;
  WriteIds(writer, aTags.fFonts);
  WriteTexts(writer, aTags.fTags);
  return writer.AsRawByteString();
}

TFontTags DecodeFontTags(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  TFontTags tags;
  tags.fFonts = ReadIds(reader);
  tags.fTags = ReadTexts(reader);
  return tags;
}

RawByteString EncodeFontNote(const TFontNote& aNote) {
  TBinarySerializer writer;
  WriteIds(writer, aNote.fFonts);
  writer.Write(aNote.fNote);
  return writer.AsRawByteString();
}

TFontNote DecodeFontNote(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  TFontNote note;
  note.fFonts = ReadIds(reader);
  note.fNote = reader.ReadString();
  return note;
}

RawByteString EncodeLibraries(const std::vector<TLibraryInfo>& aLibraries) {
  TBinarySerializer writer;
  writer.Write(static_cast<uint32_t>(aLibraries.size()));
  for (const TLibraryInfo& library : aLibraries) {
    writer.Write(library.fId);
    writer.Write(library.fName);
    writer.Write(library.fPath);
    writer.Write(library.fFontCount);
  }
  return writer.AsRawByteString();
}

std::vector<TLibraryInfo> DecodeLibraries(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  const uint32_t count = ReadCount(reader, 8);
  std::vector<TLibraryInfo> libraries;
  libraries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TLibraryInfo library;
    library.fId = reader.ReadInteger();
    library.fName = reader.ReadString();
    library.fPath = reader.ReadString();
    library.fFontCount = reader.ReadCardinal();
    libraries.push_back(std::move(library));
  }
  return libraries;
}

RawByteString EncodeLibraryEntry(const TLibraryEntry& aEntry) {
  TBinarySerializer writer;
  writer.Write(aEntry.fId);
  writer.Write(aEntry.fName);
  writer.Write(aEntry.fPath);
  return writer.AsRawByteString();
}

TLibraryEntry DecodeLibraryEntry(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  TLibraryEntry entry;
  entry.fId = reader.ReadInteger();
  entry.fName = reader.ReadString();
  entry.fPath = reader.ReadString();
  return entry;
}

RawByteString EncodePreviewRequest(const TPreviewRequest& aRequest) {
  TBinarySerializer writer;
  writer.Write(aRequest.fFontId);
  writer.Write(aRequest.fText);
  writer.Write(aRequest.fPixelSize);
  writer.Write(aRequest.fWidth);
  writer.Write(aRequest.fHeight);
  return writer.AsRawByteString();
}

TPreviewRequest DecodePreviewRequest(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  TPreviewRequest request;
  request.fFontId = reader.ReadCardinal();
  request.fText = reader.ReadString();
  request.fPixelSize = reader.ReadCardinal();
  request.fWidth = reader.ReadCardinal();
  request.fHeight = reader.ReadCardinal();
  return request;
}

RawByteString EncodePreviewResult(const TPreviewResult& aResult) {
  TBinarySerializer writer;
  writer.Write(aResult.fFontId);
  writer.Write(aResult.fDescription);
  writer.Write(aResult.fWidth);
  writer.Write(aResult.fHeight);
  writer.Write(aResult.fPng);
  writer.Write(aResult.fError);
  return writer.AsRawByteString();
}

TPreviewResult DecodePreviewResult(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  TPreviewResult result;
  result.fFontId = reader.ReadCardinal();
  result.fDescription = reader.ReadString();
  result.fWidth = reader.ReadCardinal();
  result.fHeight = reader.ReadCardinal();
  result.fPng = reader.ReadRawByteString();
  result.fError = reader.ReadString();
  return result;
}

RawByteString EncodeFontIds(const std::vector<uint32_t>& aIds) {
  TBinarySerializer writer;
  WriteIds(writer, aIds);
  return writer.AsRawByteString();
}

std::vector<uint32_t> DecodeFontIds(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  return ReadIds(reader);
}

RawByteString EncodeSummary(const TSummary& aSummary) {
  TBinarySerializer writer;
  writer.Write(aSummary.fFonts);
  writer.Write(aSummary.fActive);
  writer.Write(aSummary.fFamilies);
  return writer.AsRawByteString();
}

TSummary DecodeSummary(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  TSummary summary;
  summary.fFonts = reader.ReadCardinal();
  summary.fActive = reader.ReadCardinal();
  summary.fFamilies = reader.ReadCardinal();
  return summary;
}

RawByteString EncodeFontFileSummary(const TFontFileSummary& aSummary) {
  TBinarySerializer writer;
  writer.Write(aSummary.fFontId);
  writer.Write(aSummary.fFamily);
  writer.Write(aSummary.fStyle);
  writer.Write(aSummary.fGlyphs);
  writer.Write(aSummary.fFormat);
  writer.Write(aSummary.fVersion);
  writer.Write(aSummary.fEmbedding);
  writer.Write(aSummary.fError);
  return writer.AsRawByteString();
}

TFontFileSummary DecodeFontFileSummary(const RawByteString& aBlock) {
  TBinaryDeSerializer reader = Reader(aBlock);
  TFontFileSummary summary;
  summary.fFontId = reader.ReadCardinal();
  summary.fFamily = reader.ReadString();
  summary.fStyle = reader.ReadString();
  summary.fGlyphs = reader.ReadCardinal();
  summary.fFormat = reader.ReadString();
  summary.fVersion = reader.ReadString();
  summary.fEmbedding = reader.ReadCardinal();
  summary.fError = reader.ReadString();
  return summary;
}

uint32_t StableFontId(const std::u16string& aKey) {
  return TMurmurHash2::HashString(aKey, 0x5A56464E) | 0x80000000u;
}

}  // namespace featureblocks
