/*
 * Encodes and decodes every feature block through one binding per block, pairing a row type's
 * members with the block's column layout, and static_assert checks each binding at compile time.
 * Every Encode/Decode pair is a thin wrapper over blockcodec's Write, WriteRows, Read or ReadRows,
 * so a block's wire shape depends only on its layout and whether it holds one row or a count of
 * rows. Refusals carry a fixed mark before the reason, and DecodeRefusal tells them apart from
 * ordinary answers without raising on the usual path. StableFontId derives font ids from a hashed
 * key.
 */
#include "zvfmsapi/nodes/featureblocks.h"

#include "hashing/murmur.h"
#include "zvfmsapi/nodes/blockcodec.h"

namespace featureblocks {

namespace {

using blockcodec::Bind;
using blockcodec::BindValue;
using blockcodec::CheckBinding;

// Each block's row type against its description (fontlibapi_blocks.h).
constexpr auto kFonts = Bind(zvf_block_font_list, &TFontInfo::fId, &TFontInfo::fFamily, &TFontInfo::fStyle,
                             &TFontInfo::fActive);
// A binding without member pointers reads and writes the value itself: kText is a single string,
// while kTexts goes through WriteRows, giving a count followed by one string per row.
constexpr auto kText = BindValue<std::u16string>(zvf_block_text);
constexpr auto kTexts = BindValue<std::u16string>(zvf_block_text_list);
constexpr auto kGroups = Bind(zvf_block_group_list, &TGroupInfo::fId, &TGroupInfo::fParent, &TGroupInfo::fName,
                              &TGroupInfo::fFonts);
constexpr auto kGroupDescription =
    Bind(zvf_block_group_description, &TGroupDescription::fId, &TGroupDescription::fParent, &TGroupDescription::fName);
constexpr auto kGroupFonts = Bind(zvf_block_group_fonts, &TGroupFonts::fGroup, &TGroupFonts::fFonts);
// Uses the same TGroupFonts row as kGroupFonts but puts fFromGroup first, so one struct has two
// wire shapes; EncodeGroupFonts and DecodeGroupFonts choose between them by aWithSource, and both
// sides must pass the same flag.
constexpr auto kGroupFontsMoved =
    Bind(zvf_block_group_fonts_moved, &TGroupFonts::fFromGroup, &TGroupFonts::fGroup, &TGroupFonts::fFonts);
constexpr auto kTags = Bind(zvf_block_tag_list, &TTagInfo::fName, &TTagInfo::fFontCount);
constexpr auto kFontTags = Bind(zvf_block_font_tags, &TFontTags::fFonts, &TFontTags::fTags);
// Each row is a whole encoded kFontTags block carried as bytes (see EncodeFontTagsList).
constexpr auto kFontTagsList = BindValue<RawByteString>(zvf_block_font_tags_list);
constexpr auto kFontNote = Bind(zvf_block_font_note, &TFontNote::fFonts, &TFontNote::fNote);
constexpr auto kLibraries = Bind(zvf_block_library_list, &TLibraryInfo::fId, &TLibraryInfo::fName,
                                 &TLibraryInfo::fPath, &TLibraryInfo::fFontCount);
constexpr auto kLibraryEntry =
    Bind(zvf_block_library_entry, &TLibraryEntry::fId, &TLibraryEntry::fName, &TLibraryEntry::fPath);
constexpr auto kPreviewRequest =
    Bind(zvf_block_preview_request, &TPreviewRequest::fFontId, &TPreviewRequest::fText, &TPreviewRequest::fPixelSize,
         &TPreviewRequest::fWidth, &TPreviewRequest::fHeight);
constexpr auto kPreviewResult =
    Bind(zvf_block_preview_result, &TPreviewResult::fFontId, &TPreviewResult::fDescription, &TPreviewResult::fWidth,
         &TPreviewResult::fHeight, &TPreviewResult::fPng, &TPreviewResult::fError);
constexpr auto kFontIds = BindValue<uint32_t>(zvf_block_font_ids);
constexpr auto kSummary = Bind(zvf_block_summary, &TSummary::fFonts, &TSummary::fActive, &TSummary::fFamilies);
constexpr auto kFontFileSummary =
    Bind(zvf_block_font_file_summary, &TFontFileSummary::fFontId, &TFontFileSummary::fFamily,
         &TFontFileSummary::fStyle, &TFontFileSummary::fGlyphs, &TFontFileSummary::fFormat,
         &TFontFileSummary::fVersion, &TFontFileSummary::fEmbedding, &TFontFileSummary::fError);
// A refusal's row: the mark, then the reason. Only this file sees it; callers
// deal in the reason alone.
struct TRefusalRow {
  std::u16string fMark;
  std::u16string fReason;
};
// Written as one row with no count, so an encoded refusal begins with the mark's text token.
constexpr auto kRefusal = Bind(zvf_block_refusal, &TRefusalRow::fMark, &TRefusalRow::fReason);
// Prefixing u"" turns the mark macro into a char16_t literal by string concatenation, so it
// compares directly with the decoded fMark.
constexpr char16_t kRefusalMark[] = u"" ZVF_REFUSAL_MARK;

// Fails the build if any binding's member count or member types differ from its layout's column
// count or column types.
static_assert(CheckBinding(kFonts) && CheckBinding(kText) && CheckBinding(kTexts) && CheckBinding(kGroups) &&
              CheckBinding(kGroupDescription) && CheckBinding(kGroupFonts) && CheckBinding(kGroupFontsMoved) &&
              CheckBinding(kTags) && CheckBinding(kFontTags) && CheckBinding(kFontTagsList) &&
              CheckBinding(kFontNote) && CheckBinding(kLibraries) && CheckBinding(kLibraryEntry) &&
              CheckBinding(kPreviewRequest) && CheckBinding(kPreviewResult) && CheckBinding(kFontIds) &&
              CheckBinding(kSummary) && CheckBinding(kFontFileSummary) && CheckBinding(kRefusal));

}  // namespace

using namespace blockcodec;

RawByteString EncodeRefusal(const std::u16string& aReason) { return Write(kRefusal, {kRefusalMark, aReason}); }

bool DecodeRefusal(const RawByteString& aBlock, std::u16string& aReason) {
  // Every other answer a refusal stands in for begins with a count: no
  // exception on the usual path.
  if (aBlock.empty() || aBlock[0] != ZVF_COLUMN_TEXT) return false;
  try {
    // A block that breaks off raises EReadException, which the catch below turns into false.
    TRefusalRow row = Read(kRefusal, aBlock);
    // A block that passes the first-byte check but whose first string is not the mark is some
    // other answer; aReason is left untouched.
    if (row.fMark != kRefusalMark) return false;
    aReason = std::move(row.fReason);
    return true;
  } catch (const EReadException&) {
    return false;
  }
}

// ReadRows refuses a count that the bytes left cannot hold at 2 bytes per column per row: a font
// row has 4 columns, so a count of 10 needs at least 80 bytes after the count.
RawByteString EncodeFonts(const std::vector<TFontInfo>& aFonts) { return WriteRows(kFonts, aFonts); }
std::vector<TFontInfo> DecodeFonts(const RawByteString& aBlock) { return ReadRows(kFonts, aBlock); }
RawByteString EncodeText(const std::u16string& aText) { return Write(kText, aText); }
std::u16string DecodeText(const RawByteString& aBlock) { return Read(kText, aBlock); }
RawByteString EncodeTexts(const std::vector<std::u16string>& aTexts) { return WriteRows(kTexts, aTexts); }
std::vector<std::u16string> DecodeTexts(const RawByteString& aBlock) { return ReadRows(kTexts, aBlock); }
RawByteString EncodeGroups(const std::vector<TGroupInfo>& aGroups) { return WriteRows(kGroups, aGroups); }
std::vector<TGroupInfo> DecodeGroups(const RawByteString& aBlock) { return ReadRows(kGroups, aBlock); }
RawByteString EncodeGroupDescription(const TGroupDescription& aGroup) { return Write(kGroupDescription, aGroup); }
TGroupDescription DecodeGroupDescription(const RawByteString& aBlock) { return Read(kGroupDescription, aBlock); }

// With aWithSource false, fFromGroup is neither written nor read, and decoding leaves it
// value-initialised.
RawByteString EncodeGroupFonts(const TGroupFonts& aFonts, bool aWithSource) {
  return aWithSource ? Write(kGroupFontsMoved, aFonts) : Write(kGroupFonts, aFonts);
}

TGroupFonts DecodeGroupFonts(const RawByteString& aBlock, bool aWithSource) {
  return aWithSource ? Read(kGroupFontsMoved, aBlock) : Read(kGroupFonts, aBlock);
}

RawByteString EncodeTags(const std::vector<TTagInfo>& aTags) { return WriteRows(kTags, aTags); }
std::vector<TTagInfo> DecodeTags(const RawByteString& aBlock) { return ReadRows(kTags, aBlock); }
RawByteString EncodeFontTags(const TFontTags& aTags) { return Write(kFontTags, aTags); }
TFontTags DecodeFontTags(const RawByteString& aBlock) { return Read(kFontTags, aBlock); }

// Each font's tags become a separate block first, and the list is a count followed by one
// byte-string token per font.
RawByteString EncodeFontTagsList(const std::vector<TFontTags>& aFonts) {
  std::vector<RawByteString> blocks;
  blocks.reserve(aFonts.size());
  for (const TFontTags& font : aFonts) blocks.push_back(EncodeFontTags(font));
  return WriteRows(kFontTagsList, blocks);
}

// The outer rows are read first, then each inner block is decoded; an error in any inner block
// raises and the partial list is dropped.
std::vector<TFontTags> DecodeFontTagsList(const RawByteString& aBlock) {
  std::vector<TFontTags> fonts;
  for (const RawByteString& block : ReadRows(kFontTagsList, aBlock)) fonts.push_back(DecodeFontTags(block));
  return fonts;
}

RawByteString EncodeFontNote(const TFontNote& aNote) { return Write(kFontNote, aNote); }
TFontNote DecodeFontNote(const RawByteString& aBlock) { return Read(kFontNote, aBlock); }
RawByteString EncodeLibraries(const std::vector<TLibraryInfo>& aLibraries) { return WriteRows(kLibraries, aLibraries); }
std::vector<TLibraryInfo> DecodeLibraries(const RawByteString& aBlock) { return ReadRows(kLibraries, aBlock); }
RawByteString EncodeLibraryEntry(const TLibraryEntry& aEntry) { return Write(kLibraryEntry, aEntry); }
TLibraryEntry DecodeLibraryEntry(const RawByteString& aBlock) { return Read(kLibraryEntry, aBlock); }
RawByteString EncodePreviewRequest(const TPreviewRequest& aRequest) { return Write(kPreviewRequest, aRequest); }
TPreviewRequest DecodePreviewRequest(const RawByteString& aBlock) { return Read(kPreviewRequest, aBlock); }
RawByteString EncodePreviewResult(const TPreviewResult& aResult) { return Write(kPreviewResult, aResult); }
TPreviewResult DecodePreviewResult(const RawByteString& aBlock) { return Read(kPreviewResult, aBlock); }
// Bound with BindValue<uint32_t>, so the block is a count followed by bare cardinals, with no row
// structure around each id.
RawByteString EncodeFontIds(const std::vector<uint32_t>& aIds) { return WriteRows(kFontIds, aIds); }
std::vector<uint32_t> DecodeFontIds(const RawByteString& aBlock) { return ReadRows(kFontIds, aBlock); }
RawByteString EncodeSummary(const TSummary& aSummary) { return Write(kSummary, aSummary); }
TSummary DecodeSummary(const RawByteString& aBlock) { return Read(kSummary, aBlock); }
RawByteString EncodeFontFileSummary(const TFontFileSummary& aSummary) { return Write(kFontFileSummary, aSummary); }
TFontFileSummary DecodeFontFileSummary(const RawByteString& aBlock) { return Read(kFontFileSummary, aBlock); }

// Hashes the key with a fixed seed, so equal keys always give equal ids; OR-ing in the top bit
// keeps every result in 0x80000000..0xFFFFFFFF.
uint32_t StableFontId(const std::u16string& aKey) {
  return TMurmurHash2::HashString(aKey, 0x5A56464E) | 0x80000000u;
}

}  // namespace featureblocks
