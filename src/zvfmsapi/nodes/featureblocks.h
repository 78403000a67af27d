// The blocks that the feature nodes carry without reading them, as the
// stand-in service (zvfmsd) and its hosts (zvfontctl, the tests) encode
// them: token streams (utils/serialization.h), one layout per block kind.
// Each layout is described once, as data, in fontlibapi/fontlibapi_blocks.h
// (the description hosts decode with); this unit binds the rows below to
// those descriptions and writes and reads them through one generic codec
// (blockcodec.h). The library's nodes never use this unit; only the two ends
// do.
//
// Decoding raises EReadException for a block that does not follow its
// layout; a count is never trusted beyond the bytes that are left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fontlibapi/fontlibapi_blocks.h"
#include "utils/readerwriter.h"

namespace featureblocks {

struct TFontInfo {
  uint32_t fId = 0;
  std::u16string fFamily;
  std::u16string fStyle;
  bool fActive = false;
};

struct TGroupInfo {
  int32_t fId = 0;
  int32_t fParent = 0;  // 0: a top-level group
  std::u16string fName;
  std::vector<uint32_t> fFonts;
};

struct TTagInfo {
  std::u16string fName;
  uint32_t fFontCount = 0;
};

struct TLibraryInfo {
  int32_t fId = 0;
  std::u16string fName;
  std::u16string fPath;
  uint32_t fFontCount = 0;
};

// A group description ("GADD", "GMOD"): id 0 for a new group.
struct TGroupDescription {
  int32_t fId = 0;
  int32_t fParent = 0;
  std::u16string fName;
};

// Fonts and a group ("ADTG", "DLFG"); "MVTG" also names the group they leave.
struct TGroupFonts {
  int32_t fFromGroup = 0;  // "MVTG" only
  int32_t fGroup = 0;
  std::vector<uint32_t> fFonts;
};

// Fonts and tag names ("TFST", "TFAD", "TFRM").
struct TFontTags {
  std::vector<uint32_t> fFonts;
  std::vector<std::u16string> fTags;
};

// Fonts and a note ("NOTE").
struct TFontNote {
  std::vector<uint32_t> fFonts;
  std::u16string fNote;
};

// A library entry ("ADD ", "MOD "): id 0 for a new one.
struct TLibraryEntry {
  int32_t fId = 0;
  std::u16string fName;
  std::u16string fPath;
};

// A preview request ("PREQ") and its result ("PRDY").
struct TPreviewRequest {
  uint32_t fFontId = 0;
  std::u16string fText;
  uint32_t fPixelSize = 0;
  // The picture's size; 0 in either: as wide (high) as the text needs.
  uint32_t fWidth = 0;
  uint32_t fHeight = 0;
};
struct TPreviewResult {
  uint32_t fFontId = 0;
  std::u16string fDescription;  // empty for an unknown font
  uint32_t fWidth = 0;
  uint32_t fHeight = 0;
  RawByteString fPng;    // the rendered picture (empty where the service renders none)
  std::u16string fError;  // why a known font could not be rendered; empty when it was
};

// Summary kinds ("SREQ"'s 16-bit value): counts over font ids, or what the
// font file of one font says.
inline constexpr uint16_t kSummaryCounts = ZVF_SUMMARY_COUNTS;
inline constexpr uint16_t kSummaryFontFile = ZVF_SUMMARY_FONT_FILE;

// A font file summary ("SRDY" of kind kSummaryFontFile; the request carries
// font ids, the first one is described).
inline constexpr uint32_t kEmbeddingUnknown = ZVF_EMBEDDING_UNKNOWN;  // the font has no OS/2 table
struct TFontFileSummary {
  uint32_t fFontId = 0;
  std::u16string fFamily;
  std::u16string fStyle;
  uint32_t fGlyphs = 0;
  std::u16string fFormat;   // "TrueType", "CFF", ...
  std::u16string fVersion;  // "1.000" (the head table's revision)
  uint32_t fEmbedding = kEmbeddingUnknown;  // OS/2 fsType
  std::u16string fError;    // empty, or why the file could not be read (the rest is then empty)
};

// The id of a font a catalogue reads from the machine: stable across runs,
// made of what identifies the font (its file path, or family and style),
// with the top bit set so that it never meets the small built-in ids.
uint32_t StableFontId(const std::u16string& aKey);

// A summary ("SRDY"): counts over the fonts asked for (all fonts when none).
struct TSummary {
  uint32_t fFonts = 0;
  uint32_t fActive = 0;
  uint32_t fFamilies = 0;
};

// A refusal (zvf_block_refusal): what the service answers, in place of the
// list an answer otherwise carries, to a request it will not carry out (a
// group that does not exist, a library folder that is not there). A list
// begins with a count (`c`), a refusal with a text: `U` "refused", `U` the
// reason. Hosts read it with zvf_block_is_refusal / RefusalReason.
RawByteString EncodeRefusal(const std::u16string& aReason);
// True when aBlock is a refusal, with its reason in aReason; false for any
// other block (which is then decoded as what it should be).
bool DecodeRefusal(const RawByteString& aBlock, std::u16string& aReason);

RawByteString EncodeFonts(const std::vector<TFontInfo>& aFonts);
std::vector<TFontInfo> DecodeFonts(const RawByteString& aBlock);
RawByteString EncodeText(const std::u16string& aText);
std::u16string DecodeText(const RawByteString& aBlock);
RawByteString EncodeTexts(const std::vector<std::u16string>& aTexts);
std::vector<std::u16string> DecodeTexts(const RawByteString& aBlock);
RawByteString EncodeGroups(const std::vector<TGroupInfo>& aGroups);
std::vector<TGroupInfo> DecodeGroups(const RawByteString& aBlock);
RawByteString EncodeGroupDescription(const TGroupDescription& aGroup);
TGroupDescription DecodeGroupDescription(const RawByteString& aBlock);
RawByteString EncodeGroupFonts(const TGroupFonts& aFonts, bool aWithSource);
TGroupFonts DecodeGroupFonts(const RawByteString& aBlock, bool aWithSource);
RawByteString EncodeTags(const std::vector<TTagInfo>& aTags);
std::vector<TTagInfo> DecodeTags(const RawByteString& aBlock);
RawByteString EncodeFontTags(const TFontTags& aTags);
TFontTags DecodeFontTags(const RawByteString& aBlock);
// "FTGL": one font tags block per font, each as a byte string.
RawByteString EncodeFontTagsList(const std::vector<TFontTags>& aFonts);
std::vector<TFontTags> DecodeFontTagsList(const RawByteString& aBlock);
RawByteString EncodeFontNote(const TFontNote& aNote);
TFontNote DecodeFontNote(const RawByteString& aBlock);
RawByteString EncodeLibraries(const std::vector<TLibraryInfo>& aLibraries);
std::vector<TLibraryInfo> DecodeLibraries(const RawByteString& aBlock);
RawByteString EncodeLibraryEntry(const TLibraryEntry& aEntry);
TLibraryEntry DecodeLibraryEntry(const RawByteString& aBlock);
RawByteString EncodePreviewRequest(const TPreviewRequest& aRequest);
TPreviewRequest DecodePreviewRequest(const RawByteString& aBlock);
RawByteString EncodePreviewResult(const TPreviewResult& aResult);
TPreviewResult DecodePreviewResult(const RawByteString& aBlock);
RawByteString EncodeFontIds(const std::vector<uint32_t>& aIds);
std::vector<uint32_t> DecodeFontIds(const RawByteString& aBlock);
RawByteString EncodeSummary(const TSummary& aSummary);
TSummary DecodeSummary(const RawByteString& aBlock);
RawByteString EncodeFontFileSummary(const TFontFileSummary& aSummary);
TFontFileSummary DecodeFontFileSummary(const RawByteString& aBlock);

}  // namespace featureblocks
